// Writing whole MetaStock directories for kelconv: securities added or
// their quotes replaced, MASTER's 255 followed by XMASTER's (Fn.MWD), the
// names in EMASTER.  Every file is written as a new file first and renamed
// into place only when all of them are written, so a failed write leaves
// the directory as it was.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "pml/datasource.h"

struct MsImport {
    MsImport(std::string symbol_, std::string name_, const std::vector<QuoteRecord>* quotes_)
        : symbol(std::move(symbol_)), name(std::move(name_)), quotes(quotes_)
    {
    }
    std::string symbol;                     // at most 15 characters
    std::string name;                       // "" keeps a held security's name
    const std::vector<QuoteRecord>* quotes; // oldest first, at least one
    // Filled by write_metastock:
    bool updated = false;                   // the directory held the symbol
    std::string data_file;                  // the name of its data file
    std::string refused;                    // why it was not written ("" when it was)
};

// Writes the securities into `directory` (made when absent).  Securities the
// directory has no room for are refused one by one (`refused`); the others
// are written all together or, on a failure (`error`), not at all.  True
// when they were written.  A `trial` writes nothing: it says what would be
// refused.
bool write_metastock(const std::string& directory, std::vector<MsImport>& securities, std::string& error,
                     bool trial = false);
