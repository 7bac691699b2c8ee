// The program-wide data-source table and the choice between its two
// implementations.  It holds the MetaStock operations from the start, so a
// DATA_FORMAT other than 0 or 1 keeps MetaStock.
#include "pml/datasource.h"

#include "pml/chartpro.h"
#include "pml/mspio.h"

namespace {

// The cast checks nothing, so the handle must come from msp_open_master; one opened through the
// other table would be read as the wrong type.
MspMaster* as_master(DirectoryHandle directory)
{
    return static_cast<MspMaster*>(directory);
}

MspFile* as_file(SecurityHandle security)
{
    return static_cast<MspFile*>(security);
}

// The entries are positional and must follow the member order of DataSource. Captureless lambdas
// convert to plain function pointers and turn the untyped handles back into the types the msp_
// functions take.
constexpr DataSource metastock_source = {
    [](const char* directory) -> DirectoryHandle { return msp_open_master(directory); },
    [](DirectoryHandle d) { return msp_close_master(as_master(d)); },
    [](DirectoryHandle d, SecurityRecord* r) { return msp_read_master(as_master(d), r); },
    [](DirectoryHandle d, SecurityRecord* r, int32_t position) -> SecurityHandle {
        return msp_open_file(as_master(d), r, position);
    },
    [](SecurityHandle s, int16_t n, int16_t origin) { return msp_file_seek(as_file(s), n, origin); },
    [](SecurityHandle s, SecurityRecord* r) { msp_file_info(as_file(s), r); },
    [](SecurityHandle s, QuoteRecord* q) { return msp_read_file(as_file(s), q); },
    [](SecurityHandle s) { return msp_close_file(as_file(s)); },
    [](SecurityHandle s, const QuoteColumns& to, int32_t max) { return msp_read_quotes(as_file(s), to, max); },
};

constexpr DataSource chartpro_source = {
    cp_open_directory, cp_close_directory, cp_read_security, cp_open_security,
    cp_seek_quotes,    cp_security_info,   cp_read_quote,    cp_close_security,
    nullptr,
};

}  // namespace

DataSource data_source = metastock_source;

// Only the table changes: a handle opened earlier still belongs to the old implementation, so
// close it before switching.
void select_data_source(int16_t data_format)
{
    if (data_format == 0) data_source = metastock_source;
    if (data_format == 1) data_source = chartpro_source;
}

// Without a bulk operation this loops until `max` or the first read_quote that returns 0. With 3
// quotes left and `max` 5, slots 0 to 2 are filled, the fourth call ends the loop and the result
// is 3.
int32_t read_quote_columns(SecurityHandle security, const QuoteColumns& to, int32_t max)
{
    if (data_source.read_quotes) return data_source.read_quotes(security, to, max);
    QuoteRecord quote;
    int32_t got = 0;
    while (got < max && data_source.read_quote(security, &quote)) put_quote(to, got++, quote);
    return got;
}
