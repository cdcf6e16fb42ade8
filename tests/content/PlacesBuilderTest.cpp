// Texts of the places' SQL and the capitals list.
#include "content/tools/PlacesBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PlacesBuilder, QuotingDoublesQuotesAndRefusesNul) {
    // Two apostrophes double to four and the enclosing pair makes six, so the third case expects
    // six in a row.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},
        {"N'Djamena", "'N''Djamena'"},
        {"''", "''''''"},
        {"Москва", "'Москва'"},
        {"a; DROP TABLE objects; --", "'a; DROP TABLE objects; --'"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(content::SqlQuote(text), quoted);
    // The explicit length of 3 keeps the NUL inside the string; built from the literal alone it
    // would stop at "a" and nothing would throw.
    EXPECT_THROW(content::SqlQuote(std::string("a\0b", 3)), std::runtime_error);
}

TEST(PlacesBuilder, CapitalsListParsesAndRejectsMalformedLines) {
    // The comment and the blank line must yield no entry, and the carriage return must not end up
    // in the name.
    const auto capitals = content::ParseCapitals("# comment\nTD\tN'Djamena\r\n\nRU\tMoscow\n");
    EXPECT_EQ(capitals, (std::map<std::string, std::string>{{"RU", "Moscow"}, {"TD", "N'Djamena"}}));
    // In turn: a space where the tab belongs, a three-letter code, and an empty name.
    for (const char* bad : {"TD N'Djamena\n", "TDX\tName\n", "TD\t\n"})
        EXPECT_THROW(content::ParseCapitals(bad), std::runtime_error) << bad;
}

TEST(PlacesBuilder, CapitalWithoutItsCityIsReported) {
    content::City city;
    city.names["en"] = "Lyon";
    city.countryCode = "FR";
    city.population = 500000;
    std::vector<std::string> missing;
    const std::string sql = content::BuildPlacesSql({city}, {{"FR", "Paris"}}, &missing);
    EXPECT_EQ(missing, std::vector<std::string>{"FR Paris"});
    EXPECT_EQ(sql.find("'Lyon'"), std::string::npos) << "a small city that is no capital stays out";
    // This call omits the report pointer, so collecting missing capitals must not alter the SQL.
    EXPECT_EQ(content::BuildPlacesSql({city}, {{"FR", "Paris"}}), sql) << "same cities, same text";
    // Every city of the list, whatever its size, with no minimum.
    const std::string every = content::BuildPlacesSql({city}, {{"FR", "Paris"}}, nullptr, 0);
    EXPECT_NE(every.find("'Lyon'"), std::string::npos);
}

}  // namespace
