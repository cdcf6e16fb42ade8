/*
 * Turns text lists of stars, constellation names, figure lines, boundaries and picture anchors
 * into binary star and constellation files, a scene of picture quads and a script of SQL rows. A
 * star is referred to by its position in the vector from ParseBrightStars, so that vector must
 * keep its order until the files are written. Constellations are built in steps:
 * ParseConstellationNames creates them, then AddFigureLines and AddBoundaries find them by name
 * and fill them in. A picture goes from ConstellationPictureFrame, which sets its plane, through
 * ArtQuad, which fits its corners, to BuildConstellationArtScene.
 */
#include "content/tools/SkyBuilder.h"

#include "content/tools/ContentFiles.h"
#include "content/tools/PlacesBuilder.h"
#include "content/tools/SceneMeshes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

constexpr double kPi = 3.14159265358979323846;
// SkyPoint puts its points this far from the origin, and the picture units are measured from
// chords of the same sphere.
constexpr double kSphereRadius = 3.0e8;
// Right ascension minus this is the longitude of the star sphere.
constexpr double kSiderealAtEpoch = 280.46061837;
// StarRecordBytes pads to this size, so the fields written before the padding must not add up to
// more.
constexpr int kStarRecordSize = 92;

// Object ids of the sky's rows.
constexpr int kFirstStarId = 100001;
// Ids count up from the start of their group, so a group must fit below the next one: 20000 stars,
// 200 constellations, 100 bodies.
constexpr int kFirstConstellationId = 120001;
constexpr int kFirstBodyId = 120201;
constexpr int kFirstSkyGridId = 120301;
// Scene object ids run on through all the groups in BuildSkySql and do not restart as the object
// ids do.
constexpr int kFirstSkySceneObjectId = 130001;
// Stars to this magnitude get a row (and so a name label).
constexpr float kNamedStarMagnitude = 3.0f;

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vec Normalised(const Vec& a) {
    const double length = Length(a);
    return length > 0 ? Scale(a, 1.0 / length) : a;
}

// Writes the lowest byte first whatever the byte order of the machine: 258 becomes 02 01 00 00.
// The shifts work on the unsigned value, so negative numbers keep their two's complement bits.
void PutInt(std::string& bytes, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
}
// Copies the bits of the float unchanged into an integer, so floats get the same byte order as
// integers.
void PutFloat(std::string& bytes, float value) {
    std::uint32_t u;
    std::memcpy(&u, &value, 4);
    PutInt(bytes, static_cast<std::int32_t>(u));
}

// Reads the little-endian file of the constellations.
class Reader {
public:
    // Keeps a reference to the bytes, so the string must outlive the reader.
    explicit Reader(const std::string& bytes) : m_Bytes(bytes) {}
    std::int32_t Int() {
        // The subtraction is unsigned and relies on the offset never passing the end. Int checks
        // before it moves on, and Text gets lengths that Count has checked.
        if (m_Bytes.size() - m_Offset < 4) throw std::runtime_error("constellations file is cut short");
        std::uint32_t u = 0;
        // The cast to unsigned char keeps a byte above 0x7F from being sign-extended and setting
        // the higher bits.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_Bytes[m_Offset + i])) << (8 * i);
        m_Offset += 4;
        return static_cast<std::int32_t>(u);
    }
    float Float() {
        const auto u = static_cast<std::uint32_t>(Int());
        float value;
        std::memcpy(&value, &u, 4);
        return value;
    }
    // Refuses a negative count or one larger than the bytes left, as an element takes at least one
    // byte. With 10 bytes left a count of 11 throws, which bounds the memory
    // ReadConstellationsFile asks for when it resizes.
    int Count() {
        const std::int32_t n = Int();
        if (n < 0 || static_cast<size_t>(n) > m_Bytes.size() - m_Offset)
            throw std::runtime_error("constellations file has a bad count");
        return n;
    }
    // The length must come from Count: substr would quietly return less at the end of the data
    // while the offset moved past it.
    std::string Text(int length) {
        std::string text = m_Bytes.substr(m_Offset, static_cast<size_t>(length));
        m_Offset += static_cast<size_t>(length);
        return text;
    }
    bool AtEnd() const { return m_Offset == m_Bytes.size(); }

private:
    const std::string& m_Bytes;
    size_t m_Offset = 0;
};

// Text that is all blanks gives an empty string, which the parsers use as their test for a blank
// line.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Letters only, lower case: "LeoMinor" and "Leo Minor" compare equal.
std::string Key(const std::string& name) {
    std::string key;
    for (char c : name)
        if (std::isalpha(static_cast<unsigned char>(c))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The first letter and those after a space or hyphen become capitals and the rest small: "CANES
// VENATICI" gives "Canes Venatici".
std::string TitleCase(const std::string& text) {
    std::string result = text;
    bool start = true;
    for (char& c : result) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = c == ' ' || c == '-';
    }
    return result;
}

// Angle between two sky directions given in degrees, as a cosine.
double CosAngle(double ra1, double dec1, double ra2, double dec2) {
    const double d = kPi / 180.0;
    // The spherical law of cosines. A larger result means a smaller angle, and right ascensions on
    // both sides of 0 need no special case: 359 and 1 differ by 358 degrees, whose cosine is that
    // of 2 degrees.
    return std::sin(dec1 * d) * std::sin(dec2 * d) + std::cos(dec1 * d) * std::cos(dec2 * d) * std::cos((ra1 - ra2) * d);
}

// The match is exact, capitals included. Anything not in the table gives null, on which StarLabel
// falls back to the number.
const char* GreekLetter(const std::string& abbreviation) {
    static const std::map<std::string, const char*> letters = {
        {"Alp", "α"}, {"Bet", "β"}, {"Gam", "γ"}, {"Del", "δ"}, {"Eps", "ε"}, {"Zet", "ζ"}, {"Eta", "η"},
        {"The", "θ"}, {"Iot", "ι"}, {"Kap", "κ"}, {"Lam", "λ"}, {"Mu", "μ"},  {"Nu", "ν"},  {"Xi", "ξ"},
        {"Omi", "ο"}, {"Pi", "π"},  {"Rho", "ρ"}, {"Sig", "σ"}, {"Tau", "τ"}, {"Ups", "υ"}, {"Phi", "φ"},
        {"Chi", "χ"}, {"Psi", "ψ"}, {"Ome", "ω"}};
    const auto found = letters.find(abbreviation);
    return found == letters.end() ? nullptr : found->second;
}

// A character that is no digit, such as the blank of a star without an index, adds nothing to the
// label.
const char* Superscript(char digit) {
    static const char* const digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    return digit >= '0' && digit <= '9' ? digits[digit - '0'] : "";
}

// The label of each language for the fixed rows.
struct FixedRow {
    const char* scene;
    const char* type;
    const char* labels[4];  // en, de, fr, ru
};
// In the order of FixedRow::labels; WriteSkyObject pairs language and label by position, so both
// must change together.
const char* const kLanguages[4] = {"en", "de", "fr", "ru"};

const FixedRow kBodies[] = {
    {"STAR_Sun", "STAR", {"Sun", "Sonne", "Soleil", "Солнце"}},
    {"PLANET_Moon", "PLANET", {"Moon", "Mond", "Lune", "Луна"}},
    {"PLANET_Mercury", "PLANET", {"Mercury", "Merkur", "Mercure", "Меркурий"}},
    {"PLANET_Venus", "PLANET", {"Venus", "Venus", "Vénus", "Венера"}},
    {"PLANET_Mars", "PLANET", {"Mars", "Mars", "Mars", "Марс"}},
    {"PLANET_Jupiter", "PLANET", {"Jupiter", "Jupiter", "Jupiter", "Юпитер"}},
    {"PLANET_Saturn", "PLANET", {"Saturn", "Saturn", "Saturne", "Сатурн"}},
    {"PLANET_Uranus", "PLANET", {"Uranus", "Uranus", "Uranus", "Уран"}},
    {"PLANET_Neptune", "PLANET", {"Neptune", "Neptun", "Neptune", "Нептун"}},
    {"PLANET_Pluto", "PLANET", {"Pluto", "Pluto", "Pluton", "Плутон"}},
};
const FixedRow kSkyGrid[] = {
    {"HG_Celestial equator", "GRIDOBJECTLUMBRAE",
     {"Celestial equator", "Himmelsäquator", "Équateur céleste", "Небесный экватор"}},
    {"HG_Ecliptic", "GRIDOBJECTLUMBRAE", {"Ecliptic", "Ekliptik", "Écliptique", "Эклиптика"}},
    {"HG_Horizon", "GRIDOBJECTLUMBRAE", {"Horizon", "Horizont", "Horizon", "Горизонт"}},
};

// One object with a label (and a short description repeating it) in each
// language, linked to its scene object; the scene name is also its name in
// its caption group (the sky finds the bodies' captions by it).
void WriteSkyObject(std::ostringstream& sql, int id, int sceneObjectId, const std::string& type,
                    const std::string& scene, const std::string (&labels)[4]) {
    // The type is looked up by name when the script runs, so the objectTypes rows must exist by
    // then.
    sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" << id
        << ", (SELECT id FROM objectTypes WHERE typeName = " << SqlQuote(type) << "), 0, 0, 0, 0, 0);\n";
    sql << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES (" << id
        << ", " << SqlQuote(scene) << ", 0, 0, 0);\n";
    for (int i = 0; i < 4; ++i) {
        sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << id << ", " << SqlQuote(kLanguages[i])
            << ", " << SqlQuote(labels[i]) << ");\n";
        sql << "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" << id << ", "
            << SqlQuote(kLanguages[i]) << ", " << SqlQuote(labels[i]) << ", '');\n";
    }
    // The link below needs both ids, so the scene object gets its row first and the caller must
    // pass a fresh pair for each object.
    sql << "INSERT INTO sceneObjects (id, objectName) VALUES (" << sceneObjectId << ", " << SqlQuote(scene) << ");\n";
    sql << "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (" << id << ", " << sceneObjectId << ");\n";
}

}  // namespace

// A line is declination, right ascension in hours and magnitude, then the name in quotes, then the
// HR, HD and SAO numbers. The name is cut out by its quotes because its own blanks carry meaning;
// the numbers on either side are read as two separate streams.
std::vector<CatalogueStar> ParseBrightStars(const std::string& text) {
    std::vector<CatalogueStar> stars;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        if (Trim(line).empty()) return;
        const size_t open = line.find('"');
        // Without an opening quote this becomes npos as well, so the one test of close catches a
        // missing quote of either kind.
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        auto bad = [&]() { return std::runtime_error("star list line " + std::to_string(number) + " is malformed"); };
        if (close == std::string::npos) throw bad();
        std::istringstream head(line.substr(0, open)), tail(line.substr(close + 1));
        // The classic locale keeps the point as the decimal sign, whatever the global locale is.
        head.imbue(std::locale::classic());
        tail.imbue(std::locale::classic());
        double dec, raHours, magnitude;
        long long hr, hd, sao;
        if (!(head >> dec >> raHours >> magnitude) || !(tail >> hr >> hd >> sao)) throw bad();
        std::string rest;
        // A further field on either side makes the line malformed, so shifted or extra columns are
        // not taken silently.
        if (head >> rest || tail >> rest) throw bad();
        // The HR and HD numbers must fit 32 bits before they are narrowed to int below. An HD
        // number of 0 is let through and means that the star has none, as IndexByHd treats it.
        if (dec < -90 || dec > 90 || raHours < 0 || raHours >= 24 || hd < 0 || hd > INT32_MAX || hr < 0 || hr > INT32_MAX)
            throw bad();
        CatalogueStar star;
        star.declination = static_cast<float>(dec);
        // An hour of right ascension is 15 degrees: 6.5 hours give 97.5.
        star.rightAscension = static_cast<float>(raHours * 15.0);
        star.magnitude = static_cast<float>(magnitude);
        // Kept with its blanks, since StarLabel reads the name by column.
        star.name = line.substr(open + 1, close - open - 1);
        star.hr = static_cast<int>(hr);
        star.hd = static_cast<int>(hd);
        stars.push_back(star);
    });
    return stars;
}

// Four values of 4 bytes, 12 zero bytes, 3 bytes of colour and a zero byte make 32; another 60
// zero bytes fill the record to 92. A change to one field shifts those behind it.
std::string StarRecordBytes(const CatalogueStar& star) {
    std::string bytes;
    PutInt(bytes, star.hd);
    PutFloat(bytes, star.rightAscension);
    PutFloat(bytes, star.declination);
    PutFloat(bytes, star.magnitude);
    bytes.append(12, '\0');
    // The list has no colour index: every star is white.
    bytes += "\xFF\xFF\xFF";
    bytes += '\0';
    bytes.append(kStarRecordSize - bytes.size(), '\0');
    return bytes;
}

// There is no header or count: star i begins at byte 92 * i, the same index that the figures hold.
std::string StarsFileBytes(const std::vector<CatalogueStar>& stars) {
    std::string bytes;
    bytes.reserve(stars.size() * kStarRecordSize);
    for (const CatalogueStar& star : stars) bytes += StarRecordBytes(star);
    return bytes;
}

// Reads fixed columns: 0 to 2 the number, 3 to 5 the Greek letter, 6 its index, 7 to 9 the
// constellation. "  9Alp CMa" gives "α CMa", "  9Alp1CMa" gives "α¹ CMa" and "  9    CMa" gives "9
// CMa". Without a constellation, or with neither letter nor number, the label is empty.
std::string StarLabel(const std::string& nameField) {
    std::string field = nameField;
    // Padding a short field to ten characters keeps the reads at fixed positions below inside the
    // string.
    field.resize(10, ' ');
    const std::string flamsteed = Trim(field.substr(0, 3));
    const std::string letter = Trim(field.substr(3, 3));
    const char index = field[6];
    const std::string constellation = Trim(field.substr(7, 3));
    if (constellation.empty()) return "";
    // The letter wins over the number, so a star with both is labelled by its letter.
    if (const char* greek = GreekLetter(letter)) return std::string(greek) + Superscript(index) + " " + constellation;
    if (!flamsteed.empty()) return flamsteed + " " + constellation;
    return "";
}

// Maps HD numbers to positions in the star list. Stars without a number are left out, and emplace
// keeps the first star where two share one.
std::map<int, int> IndexByHd(const std::vector<CatalogueStar>& stars) {
    std::map<int, int> index;
    for (size_t i = 0; i < stars.size(); ++i)
        if (stars[i].hd != 0) index.emplace(stars[i].hd, static_cast<int>(i));
    return index;
}

// Takes the lines between the first "C " header and the next one; what stands before or after them
// is passed over. The order of the result is the order in which the constellations are later
// written and given their ids.
std::vector<Constellation> ParseConstellationNames(const std::string& text) {
    std::vector<Constellation> constellations;
    int section = 0;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        if (line.rfind("C ", 0) == 0) {
            ++section;
            return;
        }
        if (section != 1 || Trim(line).empty()) return;
        // Six digits, a sign, six digits and the abbreviation fill 16 columns; a blank and at
        // least one character of the name make 18.
        if (line.size() < 18)
            throw std::runtime_error("constellation names line " + std::to_string(number) + " is malformed");
        // "HHMMSS+DDMMSSAbb NAME"
        auto digits = [&](size_t at, size_t count) {
            // The characters are tested one by one because std::stoi alone would accept a leading
            // blank or sign and stop quietly at the first other character.
            const std::string part = line.substr(at, count);
            for (char c : part)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    throw std::runtime_error("constellation names line " + std::to_string(number) + " is malformed");
            return std::stoi(part);
        };
        Constellation c;
        // Hours, minutes and seconds become degrees: 013000 is 1.5 hours, which gives 22.5.
        c.centreRightAscension =
            static_cast<float>((digits(0, 2) + digits(2, 2) / 60.0 + digits(4, 2) / 3600.0) * 15.0);
        const double dec = digits(7, 2) + digits(9, 2) / 60.0 + digits(11, 2) / 3600.0;
        if (line[6] != '+' && line[6] != '-')
            throw std::runtime_error("constellation names line " + std::to_string(number) + " is malformed");
        // The sign is applied to the finished sum, not to the degrees, so that "-003000" gives
        // -0.5; a whole-degree part of 0 could not carry it.
        c.centreDeclination = static_cast<float>(line[6] == '-' ? -dec : dec);
        c.abbreviation = line.substr(13, 3);
        c.name = TitleCase(Trim(line.substr(16)));
        constellations.push_back(c);
    });
    if (constellations.empty()) throw std::runtime_error("constellation names: no \"C Western\" section");
    return constellations;
}

// Walks the text with three levels of state: "C " opens a section, "#" names a figure, and the pen
// lines below it move to a star (M) or draw on to it (D). The first section whose title begins
// with "Western" fills figures, the second altFigures. A star that cannot be found breaks the line
// and is logged, while a malformed pen line throws. The constellations must already have their
// names and centres.
void AddFigureLines(std::vector<Constellation>& constellations, const std::string& text,
                    const std::map<int, int>& indexByHd, const std::vector<CatalogueStar>& stars,
                    std::vector<std::string>& log) {
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < constellations.size(); ++i) byKey[Key(constellations[i].name)] = i;

    int set = 0;                 // 1 or 2 inside the sections taken, else 0
    int westernSections = 0;
    std::vector<size_t> targets;  // the constellations the current figure goes to
    std::string figureName;
    std::vector<int> polyline;

    // Meant for use while set is 1 or 2; any other value would pick altFigures.
    auto setOf = [&](size_t c) -> std::vector<std::vector<int>>& {
        return set == 1 ? constellations[c].figures : constellations[c].altFigures;
    };
    // The nearest of the targets by label centre.
    auto targetOf = [&](int star) {
        // Needs at least one target, so polylines must be ended before targets is cleared. With a
        // single target the loop simply returns it.
        size_t best = targets.front();
        double bestCos = -2;
        for (size_t t : targets) {
            const double cos = CosAngle(stars[star].rightAscension, stars[star].declination,
                                        constellations[t].centreRightAscension, constellations[t].centreDeclination);
            if (cos > bestCos) bestCos = cos, best = t;
        }
        return best;
    };
    auto endPolyline = [&]() {
        // Split where the stars change their constellation; each run of at
        // least two stars is kept.
        size_t start = 0;
        // Runs to size() inclusive so that the last run is closed too. For stars belonging to A,
        // A, B, B, B the runs are 0 to 1 and 2 to 4, and the link between them is not drawn; for
        // A, A, B, A, A the lone B is dropped.
        for (size_t i = 1; i <= polyline.size(); ++i) {
            if (i < polyline.size() && targetOf(polyline[i]) == targetOf(polyline[start])) continue;
            if (i - start >= 2)
                setOf(targetOf(polyline[start])).emplace_back(polyline.begin() + static_cast<long>(start),
                                                              polyline.begin() + static_cast<long>(i));
            start = i;
        }
        polyline.clear();
    };

    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // std::getline leaves the carriage return of a CRLF file on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("C ", 0) == 0) {
            // The open polyline must be stored before set and targets change, as both decide where
            // it goes.
            if (!polyline.empty()) endPolyline();
            const std::string name = Trim(line.substr(2));
            set = 0;
            if (name.rfind("Western", 0) == 0) {
                ++westernSections;
                // Further sections of that title leave set at 0, so their lines are skipped
                // unread.
                if (westernSections <= 2) set = westernSections;
            }
            targets.clear();
            continue;
        }
        if (set == 0) continue;
        if (line.rfind('#', 0) == 0) {
            // Stores the last line of the previous figure while its targets still stand.
            if (!polyline.empty()) endPolyline();
            const std::string name = Trim(line.substr(1));
            targets.clear();
            // A "#" without a name leaves no target, so pen lines after it are checked but draw
            // nothing.
            if (name.empty()) continue;
            figureName = name;
            // The exact name comes first, then names that begin with it. "Serpens" finds both
            // "Serpens Caput" and "Serpens Cauda", and targetOf then gives each star to the one
            // whose label centre is nearer.
            const auto exact = byKey.find(Key(name));
            if (exact != byKey.end()) {
                targets.push_back(exact->second);
            } else {
                // A constellation drawn whole here but outlined in parts.
                for (const auto& [key, index] : byKey)
                    if (key.rfind(Key(name), 0) == 0) targets.push_back(index);
                if (targets.empty()) log.push_back("figure \"" + name + "\" names no constellation; skipped");
            }
            continue;
        }
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        std::istringstream fields(trimmed);
        std::string pen;
        long long hd = 0;
        // Lower-case pens draw the same lines in another style; the sky
        // draws one style.
        if (!(fields >> pen >> hd) || (pen != "M" && pen != "D" && pen != "m" && pen != "d"))
            throw std::runtime_error("figure lines line " + std::to_string(number) + " is malformed");
        // The small "d" needs no such change: whatever is not "M" below simply draws on.
        if (pen == "m") pen = "M";
        // This comes after the format check, so a bad line throws even under a figure that is
        // skipped.
        if (targets.empty()) continue;
        if (pen == "M" && !polyline.empty()) endPolyline();
        // The range is tested before the cast to int, which would otherwise turn a number that is
        // too large into another star's.
        const auto found = hd > 0 && hd <= INT32_MAX ? indexByHd.find(static_cast<int>(hd)) : indexByHd.end();
        if (found == indexByHd.end()) {
            log.push_back("figure \"" + figureName + "\": HD " + std::to_string(hd) +
                          " is not in the star list; the line is broken there");
            // The next D line then starts a new polyline at its own star. If the third of five
            // stars is unknown, the result is 1-2 and 4-5, with nothing drawn across the gap.
            if (!polyline.empty()) endPolyline();
            continue;
        }
        polyline.push_back(found->second);
    }
    // No header follows the last figure to end its line.
    if (!polyline.empty()) endPolyline();
}

// Collects the outlines from ":" headers and the points below them, then hands them to the
// constellations in a second pass. That pass can thus tell which constellation was never given
// one, and throws.
void AddBoundaries(std::vector<Constellation>& constellations, const std::string& text) {
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < constellations.size(); ++i) byKey[Key(constellations[i].name)] = i;
    std::map<size_t, std::vector<std::array<float, 2>>> outlines;
    std::vector<std::array<float, 2>>* current = nullptr;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        auto bad = [&]() { return std::runtime_error("boundaries line " + std::to_string(number) + " is malformed"); };
        // On an empty string line[0] is the null character, so this test holds before the blank
        // line is ruled out below.
        if (line[0] == ':') {
            const auto found = byKey.find(Key(line.substr(1)));
            if (found == byKey.end())
                throw std::runtime_error("boundaries line " + std::to_string(number) + ": unknown constellation");
            // Stays valid while more outlines are added, since std::map does not move its
            // elements.
            current = &outlines[found->second];
            // A header may not return to a constellation that already has points; they would run
            // together into one ring.
            if (!current->empty()) throw std::runtime_error("boundaries line " + std::to_string(number) + ": twice");
            return;
        }
        if (Trim(line).empty()) return;
        if (!current) throw bad();
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        double raHours, dec;
        if (!(fields >> raHours >> dec) || dec < -90 || dec > 90 || raHours < -24 || raHours > 24) throw bad();
        // Brings right ascension into 0 to below 360 degrees: -1.5 hours give -22.5 and so 337.5,
        // and 24 hours give 0.
        double ra = raHours * 15.0;
        if (ra < 0) ra += 360.0;
        if (ra >= 360.0) ra -= 360.0;
        current->push_back({static_cast<float>(ra), static_cast<float>(dec)});
    });
    for (size_t i = 0; i < constellations.size(); ++i) {
        auto found = outlines.find(i);
        if (found == outlines.end() || found->second.size() < 3)
            throw std::runtime_error("boundaries: no outline for " + constellations[i].name);
        std::vector<std::array<float, 2>>& ring = found->second;
        // An outline that repeats its first point at the end is stored without the repeat, so both
        // ways of writing it give the same ring.
        if (ring.back() == ring.front()) ring.pop_back();
        constellations[i].boundary = ring;
    }
}

// Writes a count in front of whatever varies in length: the constellations, the bytes of the name,
// the figures of both sets, the stars of a polyline and the boundary points.
// ReadConstellationsFile takes the same fields in the same order, so the two must change together.
std::string ConstellationsFileBytes(const std::vector<Constellation>& constellations) {
    std::string bytes;
    PutInt(bytes, static_cast<std::int32_t>(constellations.size()));
    for (const Constellation& c : constellations) {
        PutInt(bytes, static_cast<std::int32_t>(c.name.size()));
        bytes += c.name;
        for (const auto* set : {&c.figures, &c.altFigures}) {
            PutInt(bytes, static_cast<std::int32_t>(set->size()));
            for (const std::vector<int>& polyline : *set) {
                // Stars are stored as positions in the star file, so this file belongs to the star
                // list it was built from.
                PutInt(bytes, static_cast<std::int32_t>(polyline.size()));
                for (int index : polyline) PutInt(bytes, index);
            }
        }
        PutInt(bytes, static_cast<std::int32_t>(c.boundary.size()));
        for (const auto& point : c.boundary) {
            PutFloat(bytes, point[0]);
            PutFloat(bytes, point[1]);
        }
    }
    return bytes;
}

// The reverse of ConstellationsFileBytes. Throws on data that is cut short, on a bad count and on
// bytes left over. Star indices are taken as they stand, because the star list is not known here.
std::vector<Constellation> ReadConstellationsFile(const std::string& bytes) {
    Reader reader(bytes);
    std::vector<Constellation> constellations(static_cast<size_t>(reader.Count()));
    for (Constellation& c : constellations) {
        // The inner call runs first, so the length is read before the text it measures.
        c.name = reader.Text(reader.Count());
        for (auto* set : {&c.figures, &c.altFigures}) {
            set->resize(static_cast<size_t>(reader.Count()));
            for (std::vector<int>& polyline : *set) {
                polyline.resize(static_cast<size_t>(reader.Count()));
                for (int& index : polyline) index = reader.Int();
            }
        }
        c.boundary.resize(static_cast<size_t>(reader.Count()));
        for (auto& point : c.boundary) {
            point[0] = reader.Float();
            point[1] = reader.Float();
        }
    }
    if (!reader.AtEnd()) throw std::runtime_error("constellations file has bytes after its last record");
    return constellations;
}

// Takes degrees. Z points to the north celestial pole; a right ascension equal to the sidereal
// constant lies on -Y at the equator, and one 90 degrees greater lies on +X.
std::array<double, 3> SkyPoint(double rightAscension, double declination) {
    const double latitude = declination * kPi / 180.0;
    const double longitude = (rightAscension - kSiderealAtEpoch) * kPi / 180.0;
    return {kSphereRadius * std::cos(latitude) * std::sin(longitude),
            -kSphereRadius * std::cos(latitude) * std::cos(longitude), kSphereRadius * std::sin(latitude)};
}

// Lays a flat frame over the figures: the extremes of right ascension and declination among their
// stars give three corners on the sphere, and these give the centre and the scale. The axes follow
// from the direction of the centre. ArtQuad measures in this frame.
PictureFrame ConstellationPictureFrame(const Constellation& constellation, const std::vector<CatalogueStar>& stars) {
    double minRa = 1000, maxRa = -1000, minDec = 1000, maxDec = -1000;
    bool any = false;
    for (const auto* set : {&constellation.figures, &constellation.altFigures})
        for (const std::vector<int>& polyline : *set)
            for (int index : polyline) {
                // at() throws if an index, perhaps read from a file, lies outside this star list.
                const CatalogueStar& star = stars.at(static_cast<size_t>(index));
                minRa = std::min(minRa, static_cast<double>(star.rightAscension));
                maxRa = std::max(maxRa, static_cast<double>(star.rightAscension));
                minDec = std::min(minDec, static_cast<double>(star.declination));
                maxDec = std::max(maxDec, static_cast<double>(star.declination));
                any = true;
            }
    if (!any) throw std::runtime_error(constellation.name + " has no figure star");
    const Vec a = SkyPoint(minRa, maxDec), b = SkyPoint(maxRa, maxDec), c = SkyPoint(maxRa, minDec);
    PictureFrame frame;
    // Halfway along the straight diagonal between two corners, so the centre lies inside the
    // sphere and not on it; ArtQuad takes its plane through this point.
    frame.centre = Add(a, Scale(Sub(c, a), 0.5));
    // The longer of the two sides, measured as a chord, is 512 units: a side of 5.12e7 gives a
    // unit of 1e5.
    frame.unit = std::max(Length(Sub(c, b)), Length(Sub(a, b))) / 512.0;
    const Vec n = Normalised(frame.centre);
    // Within about a quarter of a degree of a pole the cross product with the Z axis nearly
    // vanishes and gives no steady direction, so fixed axes are used.
    if (std::fabs(n[2]) > 0.99999) {
        frame.right = {1, 0, 0};
        frame.up = {0, 1, 0};
    } else {
        // For a centre on -Y, n is (0, -1, 0), right becomes (-1, 0, 0) and up (0, 0, -1): up runs
        // towards the south. The fit in ArtQuad depends on these signs.
        frame.right = Normalised(Cross(n, {0, 0, 1}));
        frame.up = Normalised(Cross(n, frame.right));
    }
    return frame;
}

// A line holds the abbreviation, the image and then x, y and HIP number for each anchor, with
// nothing after them. One malformed line stops the whole list.
std::vector<ConstellationArt> ParseConstellationArt(const std::string& text) {
    std::vector<ConstellationArt> arts;
    ForEachDataLine(text, [&](const std::string& line, int number) {
        if (Trim(line).empty()) return;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        ConstellationArt art;
        bool ok = static_cast<bool>(fields >> art.abbreviation >> art.image);
        for (ArtAnchor& anchor : art.anchors) ok = ok && static_cast<bool>(fields >> anchor.x >> anchor.y >> anchor.hip);
        std::string rest;
        // The image must be a bare file name: one with a slash or a leading dot is refused.
        if (!ok || fields >> rest || art.image.find('/') != std::string::npos || art.image.rfind('.', 0) == 0)
            throw std::runtime_error("constellation art line " + std::to_string(number) + " is malformed");
        arts.push_back(art);
    });
    return arts;
}

std::map<int, int> ParseHipToHd(const std::string& text) {
    std::map<int, int> hipToHd;
    ForEachDataLine(text, [&](const std::string& line, int) {
        // "HIP<tab><tab>SAO<tab>HD<tab>HR": an empty column after HIP, and
        // empty fields where a star has no such number.
        std::vector<std::string> fields;
        std::string field;
        std::istringstream columns(line);
        while (std::getline(columns, field, '\t')) fields.push_back(Trim(field));
        // The empty column counts as a field, which puts HD at index 3: a row of 1, nothing, 2, 3,
        // 4 maps HIP 1 to HD 3.
        if (fields.size() < 4 || fields[0].empty() || fields[3].empty()) return;
        // std::stoi throws on text that is no number or too large; such rows are skipped and do
        // not end the parse.
        try {
            const int hip = std::stoi(fields[0]), hd = std::stoi(fields[3]);
            if (hip > 0 && hd > 0) hipToHd.emplace(hip, hd);
        } catch (const std::exception&) {
        }
    });
    return hipToHd;
}

// Fits a picture to the sky. The anchor stars are projected from the origin onto the frame's
// plane, a map from pixels to frame units is solved from the matches, and the four corners are
// sent through it. Three known anchors give a full affine map; two suffice if the caller names the
// handedness, and otherwise it throws.
std::array<std::array<float, 4>, 4> ArtQuad(const ConstellationArt& art, int width, int height,
                                            const PictureFrame& frame, const std::map<int, int>& hipToHd,
                                            const std::map<int, int>& indexByHd,
                                            const std::vector<CatalogueStar>& stars, int handedness) {
    const Vec n = Normalised(frame.centre);
    // The distance of the picture's plane from the origin, along its normal.
    const double distance = Dot(frame.centre, n);
    // Each known anchor's star where its direction meets the picture's plane, in units.
    std::vector<double> px, py, sx, sy;
    int unknownHip = 0;
    for (const ArtAnchor& anchor : art.anchors) {
        const auto hd = hipToHd.find(anchor.hip);
        const auto index = hd == hipToHd.end() ? indexByHd.end() : indexByHd.find(hd->second);
        if (index == indexByHd.end()) {
            // Holds the last anchor not found, to be named in the error below.
            unknownHip = anchor.hip;
            continue;
        }
        const CatalogueStar& star = stars[static_cast<size_t>(index->second)];
        const Vec d = Normalised(SkyPoint(star.rightAscension, star.declination));
        const double along = Dot(d, n);
        // A star more than about 84 degrees from the centre would meet the plane very far out, and
        // one behind the origin would not meet it at all.
        if (along < 0.1) throw std::runtime_error(art.abbreviation + ": an anchor star lies far off the picture");
        // Stretches the direction until it reaches the plane: with a distance of 3 and a cosine of
        // 0.5 the factor is 6, and 6 * 0.5 is 3 again. What is left after taking off the centre
        // lies in the plane.
        const Vec onPlane = Sub(Scale(d, distance / along), frame.centre);
        px.push_back(anchor.x);
        py.push_back(anchor.y);
        sx.push_back(Dot(onPlane, frame.right) / frame.unit);
        sy.push_back(Dot(onPlane, frame.up) / frame.unit);
    }
    // The map from pixels to units: x = ax px + bx py + cx, y = ay px + by py + cy.
    double ax, bx, cx, ay, by, cy;
    if (px.size() == 3) {
        // The affine map through the three anchors.
        const double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        // The determinant is twice the signed area of the anchors' triangle in pixels; near zero
        // there is no unique map, and solve would divide by it.
        if (std::fabs(det) < 1e-6) throw std::runtime_error(art.abbreviation + ": the anchors lie in a line");
        // Cramer's rule on the differences from the first anchor, run once for x and once for y.
        // Pixels (0,0), (100,0), (0,100) with targets 5, 25, 15 give a = 0.2, b = 0.1, c = 5.
        auto solve = [&](const std::vector<double>& t, double& a, double& b, double& c) {
            a = ((t[1] - t[0]) * (py[2] - py[0]) - (t[2] - t[0]) * (py[1] - py[0])) / det;
            b = ((px[1] - px[0]) * (t[2] - t[0]) - (px[2] - px[0]) * (t[1] - t[0])) / det;
            c = t[0] - a * px[0] - b * py[0];
        };
        solve(sx, ax, bx, cx);
        solve(sy, ay, by, cy);
    } else if (px.size() == 2 && handedness != 0) {
        // Two anchors: turn, scale and shift only, the picture's sides kept
        // square and of the given handedness (the sign of ax by - bx ay).
        const double h = handedness > 0 ? 1.0 : -1.0;
        // The pixel difference is mirrored in y when h is -1. What remains is a plain turn and
        // scale, which one complex factor describes.
        const double qx = px[1] - px[0], qy = h * (py[1] - py[0]);
        const double q2 = qx * qx + qy * qy;
        if (q2 < 1e-12) throw std::runtime_error(art.abbreviation + ": the anchors coincide");
        const double tx = sx[1] - sx[0], ty = sy[1] - sy[0];
        // (tx, ty) = (re + i im)(qx + i qy)
        const double re = (tx * qx + ty * qy) / q2, im = (ty * qx - tx * qy) / q2;
        // Puts the mirroring back into the map. ax * by - bx * ay comes to h * (re * re + im *
        // im), so its sign is that of h.
        ax = re;
        bx = -im * h;
        ay = im;
        by = re * h;
        // The shift is chosen so that the first anchor lands exactly on its star.
        cx = sx[0] - ax * px[0] - bx * py[0];
        cy = sy[0] - ay * px[0] - by * py[0];
    } else {
        // Reached with fewer than two known anchors, or with two and a handedness of 0.
        throw std::runtime_error(art.abbreviation + ": HIP " + std::to_string(unknownHip) + " is not in the star list");
    }
    std::array<std::array<float, 4>, 4> quad{};
    const double corners[4][2] = {{0, 0}, {static_cast<double>(width), 0},
                                  {static_cast<double>(width), static_cast<double>(height)},
                                  {0, static_cast<double>(height)}};
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0], y = corners[i][1];
        // A corner is its position in frame units, then its texture coordinates from 0 to 1; width
        // and height must not be zero. The order runs (0,0), (width,0), (width,height),
        // (0,height), which QuadHandedness and the mesh indices rely on.
        quad[static_cast<size_t>(i)] = {static_cast<float>(ax * x + bx * y + cx), static_cast<float>(ay * x + by * y + cy),
                                        static_cast<float>(x / width), static_cast<float>(y / height)};
    }
    return quad;
}

// The sign of the cross product of the picture's x and y edges: 1, -1, or 0 for a quad without
// area. It equals the sign of ax * by - bx * ay, so the result for a picture with three known
// anchors can serve as the handedness for one with two.
int QuadHandedness(const std::array<std::array<float, 4>, 4>& quad) {
    const double ux = quad[1][0] - quad[0][0], uy = quad[1][1] - quad[0][1];
    const double vx = quad[3][0] - quad[0][0], vy = quad[3][1] - quad[0][1];
    const double cross = ux * vy - uy * vx;
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

// The three lists run in parallel, one entry for each picture. The quads stay in frame units in
// the plane z = 0, and the frame that places them in the sky is not written here.
ScenePack::Scene BuildConstellationArtScene(const std::vector<std::string>& names,
                                            const std::vector<std::array<std::array<float, 4>, 4>>& quads,
                                            const std::vector<std::string>& textureNames) {
    if (names.size() != quads.size() || names.size() != textureNames.size())
        throw std::runtime_error("constellation art: names, quads and textures differ in number");
    ScenePack::Scene scene;
    std::set<std::string> materials;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string material = "Constellation " + textureNames[i];
        // insert reports whether the name is new, so pictures that share a texture share a single
        // material.
        if (materials.insert(material).second) {
            ScenePack::Material* m = scene.add_materials();
            m->set_name(material);
            for (ScenePack::Color* colour :
                 {m->mutable_diffuse(), m->mutable_ambient(), m->mutable_specular(), m->mutable_self_illumination()}) {
                colour->set_r(1);
                colour->set_g(1);
                colour->set_b(1);
                colour->set_a(1);
            }
            m->set_extra_value(0);
            // Lets a quad show whichever way it winds, since the fitted maps may have either
            // handedness.
            m->set_two_sided(true);
            ScenePack::TextureMap* map = m->add_maps();
            map->set_slot("Diffuse");
            map->set_flags(0x28);  // clamp along U and V
            map->set_uv_set(0);
            map->add_files(textureNames[i]);
        }
        std::vector<float> floats;
        for (const auto& corner : quads[i])
            floats.insert(floats.end(), {corner[0], corner[1], 0.0f, 0.0f, 0.0f, 1.0f, corner[2], corner[3]});
        // Two triangles, 0-1-2 and 2-3-0, share the diagonal between corners 0 and 2.
        AddMeshObject(scene, "CON_" + names[i], material, floats, {0, 1, 2, 2, 3, 0});
    }
    return scene;
}

// Writes the rows as a single transaction, so the database takes the whole sky or none of it. The
// same input gives the same ids, but a star added or removed shifts the ids of the stars behind it
// and the scene object ids of all later groups.
std::string BuildSkySql(const std::vector<CatalogueStar>& stars, const std::vector<Constellation>& constellations) {
    std::ostringstream sql;
    sql << "-- The sky: named bright stars, constellations, the Sun, Moon and planets, the sky grid.\nBEGIN;\n";
    int sceneObjectId = kFirstSkySceneObjectId;
    int id = kFirstStarId;
    std::set<int> named;
    for (const CatalogueStar& star : stars) {
        // The insert stands last so that stars without a number or too faint are not noted. A
        // repeated HD number is skipped, as it would give a second object with the same scene
        // name.
        if (star.hd == 0 || star.magnitude > kNamedStarMagnitude || !named.insert(star.hd).second) continue;
        const std::string label = StarLabel(star.name);
        // Skipped before the ids are raised, so the numbering has no gaps.
        if (label.empty()) continue;
        const std::string labels[4] = {label, label, label, label};
        WriteSkyObject(sql, id++, sceneObjectId++, "STAR", "STAR_HD_" + std::to_string(star.hd), labels);
    }
    id = kFirstConstellationId;
    for (const Constellation& c : constellations) {
        // The same name serves all four languages.
        const std::string labels[4] = {c.name, c.name, c.name, c.name};
        WriteSkyObject(sql, id++, sceneObjectId++, "STAR", "CON_" + c.name, labels);
    }
    id = kFirstBodyId;
    for (const FixedRow& row : kBodies) {
        // The literals are turned into strings because WriteSkyObject takes an array of exactly
        // four of them.
        const std::string labels[4] = {row.labels[0], row.labels[1], row.labels[2], row.labels[3]};
        WriteSkyObject(sql, id++, sceneObjectId++, row.type, row.scene, labels);
    }
    id = kFirstSkyGridId;
    for (const FixedRow& row : kSkyGrid) {
        const std::string labels[4] = {row.labels[0], row.labels[1], row.labels[2], row.labels[3]};
        WriteSkyObject(sql, id++, sceneObjectId++, row.type, row.scene, labels);
    }
    sql << "COMMIT;\n";
    return sql.str();
}

}  // namespace content
