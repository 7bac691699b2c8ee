// MetaStock directories beyond MASTER: the securities XMASTER adds (Fn.MWD)
// and the names EMASTER gives, on hand-made files, whole and damaged.
#include <gtest/gtest.h>

#include "pml/mspio.h"
#include "pml/pml_fixture.h"

namespace {

// Each test starts from a fresh directory with one sound security, ABC, and adds or replaces index
// and data files around it. ABC thereby shows whether trouble in XMASTER or EMASTER spreads to
// MASTER's securities.
class ExtendedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        select_data_source(0);
        // mspio outlives the single test, so its record of what was reported is emptied first.
        mspio.reported.clear();
        write_bytes(dir.file("MASTER"), master_bytes(1, {{1, 7, "ABC", "ABC CORPORATION", 1100104, 1100105}}));
        // A record is 28 bytes, seven fields of four, and the count of 3 includes the header
        // record before the two quotes.
        write_bytes(dir.file("F1.DAT"), dat_bytes(28, 3, {{1100104, 1, 2, 0.5f, 1.5f, 100, 0},
                                                          {1100105, 2, 3, 1, 2, 200, 0}}));
    }
    TempDir dir;

    // Every security: its record after security_info and its quote count
    // (-1: it did not open).
    std::vector<std::pair<SecurityRecord, int>> walk()
    {
        std::vector<std::pair<SecurityRecord, int>> out;
        std::vector<SecurityRecord> listed = list_securities(dir.c_str());
        DirectoryHandle d = data_source.open_directory(dir.c_str());
        EXPECT_NE(d, nullptr);
        // EXPECT_NE lets the function go on, so it must leave here: without a directory nothing
        // can be loaded.
        if (!d) return out;
        for (const SecurityRecord& r : listed) {
            Loaded loaded = load_security(d, r);
            out.push_back({loaded.record, loaded.opened ? int(loaded.quotes.size()) : -1});
        }
        data_source.close_directory(d);
        return out;
    }
};

TEST_F(ExtendedTest, XmasterSecuritiesFollowMasterOnesWithTheirOwnFileNumbers)
{
    // The second file number is 70000 brought into 16 bits, 4464, and that is the number its data
    // file carries. XMASTER's dates have the full year, so 20100104 must come out as 1100104 and
    // 19991231 as 991231.
    write_bytes(dir.file("XMASTER"),
                xmaster_bytes({{256, "LONGER", "A NAME OF MORE THAN SIXTEEN LETTERS", 'D', 0x7f, 20100104, 20100105},
                               {70000 % 65536, "WIDE", "WIDE", 'D', 0x7f, 19991231, 20000103}}));
    // The lower-case name must be found as well as the upper-case one below.
    write_bytes(dir.file("f256.mwd"), dat_bytes(28, 2, {{1100104, 5, 6, 4, 5.5f, 10, 1}}));
    write_bytes(dir.file("F4464.MWD"), dat_bytes(28, 3, {{991231, 1, 1, 1, 1, 0, 0}, {1000103, 2, 2, 2, 2, 0, 0}}));
    auto all = walk();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].first.symbol, "ABC");
    EXPECT_EQ(all[1].first.file_number, 256);
    EXPECT_STREQ(all[1].first.symbol, "LONGER");
    EXPECT_STREQ(all[1].first.name, "A NAME OF MORE THAN SIXTEEN LETTERS");
    EXPECT_EQ(all[1].first.first_date, 1100104.0f);
    EXPECT_EQ(all[1].first.last_date, 1100105.0f);
    // The field mask 0x7f has seven bits set.
    EXPECT_EQ(all[1].first.field_count, 7);
    // The position is a byte offset, negated for XMASTER: its first security starts at 150, after
    // a header of one 150-byte record.
    EXPECT_EQ(all[1].first.master_position, -150);
    EXPECT_EQ(all[1].second, 1);
    EXPECT_EQ(all[2].first.file_number, 4464);
    EXPECT_EQ(all[2].first.first_date, 991231.0f);
    EXPECT_EQ(all[2].first.last_date, 1000103.0f);
    EXPECT_EQ(all[2].second, 2);

    // A stale position still finds the symbol; a MASTER position does not
    // look in XMASTER.
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    SecurityRecord r = all[2].first;
    // Offset 150 holds LONGER, while the record passed in is that of WIDE. The symbol decides, so
    // file 4464 is opened and not 256.
    SecurityHandle s = data_source.open_security(d, &r, -150);
    ASSERT_NE(s, nullptr);
    data_source.security_info(s, &r);
    EXPECT_EQ(r.file_number, 4464);
    data_source.close_security(s);
    CaptureReports reports;
    // 53 is the offset of MASTER's first security, ABC. WIDE is not in MASTER, and the positive
    // sign rules out XMASTER, so the result is null.
    EXPECT_EQ(data_source.open_security(d, &r, 53), nullptr);
    data_source.close_directory(d);
}

TEST_F(ExtendedTest, EmasterGivesTheNamesMasterCuts)
{
    // Joined by file number; a name or symbol that is not MASTER's own
    // continued (EMASTER of another directory) is not taken.
    write_bytes(dir.file("MASTER"), master_bytes(3, {{1, 7, "ABC", "ABC CORPORATION", 1100104, 1100105},
                                                     {2, 7, "XYZ", "XYZ", 1100104, 1100105},
                                                     {3, 7, "FOURTEENLETTER", "CUT", 1100104, 1100105}}));
    write_bytes(dir.file("F2.DAT"), dat_bytes(28, 1, {}));
    write_bytes(dir.file("F3.DAT"), dat_bytes(28, 2, {{1100104, 1, 1, 1, 1, 1, 1}}));
    // The rows are out of MASTER's order, so joining by position would mix them up. The second
    // list holds long names by row: the empty one belongs to file 2, the other to file 1. Row 2
    // has a matching file number but neither symbol nor name continues XYZ, so MASTER's values
    // stay.
    write_bytes(dir.file("Emaster"), emaster_bytes({{2, "OTHER", "OTHER NAME"}, {1, "ABC", "ABC CORPORATION"},
                                                    {3, "FOURTEENLETTERS", "CUT AND WHOLE"}},
                                                   {"", "ABC CORPORATION OF NORTH AMERICA"}));
    auto all = walk();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].first.name, "ABC CORPORATION OF NORTH AMERICA");
    EXPECT_STREQ(all[1].first.name, "XYZ");
    EXPECT_STREQ(all[1].first.symbol, "XYZ");
    EXPECT_EQ(all[0].second, 2);
    // MASTER's symbol continued in EMASTER: the security goes by the whole
    // one, and opens by it.
    EXPECT_STREQ(all[2].first.symbol, "FOURTEENLETTERS");
    EXPECT_STREQ(all[2].first.name, "CUT AND WHOLE");
    EXPECT_EQ(all[2].second, 1);
    // The walk looked at records after opening; this checks that the list alone already carries
    // the long name.
    std::vector<SecurityRecord> listed = list_securities(dir.c_str());
    EXPECT_STREQ(listed[0].name, "ABC CORPORATION OF NORTH AMERICA");
}

TEST_F(ExtendedTest, DamagedIndexFilesAreReportedAndTheRestIsRead)
{
    // An empty xmaster or emaster means that the file is not written for that case.
    struct Case {
        const char* what;
        Bytes xmaster;
        Bytes emaster;
        size_t securities;   // delivered, ABC included
        const char* report;
    };
    std::vector<ExtendedRow> two = {{300, "S300", "S300", 'D', 0x7f, 20100104, 20100105},
                                    {301, "S301", "S301", 'D', 0x7f, 20100104, 20100105}};
    Bytes short_emaster = emaster_bytes({{1, "ABC", "ABC CORPORATION"}}, {"ABC CORPORATION OF NORTH AMERICA"});
    // Whole, the file would be a header and one record, 384 bytes. This cuts it inside the record,
    // at 292, the size the message gives.
    short_emaster.resize(192 + 100);
    // The expected count is ABC plus the usable XMASTER rows: a header claiming 9 still yields the
    // 2 present, one bad or torn record costs itself alone, and of the three rows in the weekly
    // case the daily one remains.
    const Case cases[] = {
        {"count passes the file", xmaster_bytes(two, 9), {}, 3, "XMASTER counts 9 securities but holds 2"},
        {"file number 0", xmaster_bytes({{0, "ZERO", "ZERO"}, two[0]}), {}, 2, "record 1 (ZERO): file number 0..skipping"},
        {"no header", Bytes(400, 7), {}, 1, "XMASTER has no XMASTER header"},
        {"weekly", xmaster_bytes({{300, "WEEK", "WEEK", 'W'}, {301, "MONTH", "MONTH", 'M'}, two[1]}), {}, 2,
         "XMASTER: 2 securities not of daily quotes (the first WEEK, period 'W')..skipping"},
        {"torn XMASTER record", [&] { Bytes b = xmaster_bytes(two); b.resize(b.size() - 1); return b; }(), {}, 2,
         "XMASTER counts 2 securities but holds 1"},
        {"truncated EMASTER", {}, short_emaster, 1, "EMASTER is truncated: 292 bytes for 1 records of 192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory and one mspio, so both the reports noted and the index
        // files of the case before are cleared away. Removing a file that is not there does no
        // harm.
        mspio.reported.clear();
        std::remove(dir.file("XMASTER").c_str());
        std::remove(dir.file("EMASTER").c_str());
        if (!c.xmaster.empty()) write_bytes(dir.file("XMASTER"), c.xmaster);
        if (!c.emaster.empty()) write_bytes(dir.file("EMASTER"), c.emaster);
        // Made anew for each case, so a message found in it belongs to this case.
        CaptureReports reports;
        auto all = walk();
        EXPECT_EQ(all.size(), c.securities);
        EXPECT_NE(reports.text().find(c.report), std::string::npos) << reports.text();
        // Stops before all[0] is used on an empty list.
        ASSERT_FALSE(all.empty());
        // Holds for the truncated EMASTER too: the longer name in it is not taken.
        EXPECT_STREQ(all[0].first.name, "ABC CORPORATION");   // MASTER's own
        EXPECT_EQ(all[0].second, 2);
        // The securities of XMASTER have no data files here: each is reported.
        for (size_t k = 1; k < all.size(); ++k) EXPECT_EQ(all[k].second, -1);
        // Where ABC is the sole security, no .MWD file is looked for and there is no such message
        // to expect.
        if (all.size() > 1) {
            EXPECT_NE(reports.text().find(".MWD for symbol"), std::string::npos);
        }
    }
}

}  // namespace
