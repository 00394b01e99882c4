/*
 * Converts between Windows language identifiers and language code texts, both ways, over one
 * constant table. Each direction is a linear scan that stops at the first matching row, so row
 * order decides the answer wherever a code or identifier is repeated. Only the lookup by
 * identifier has a second try; the lookup by code needs an exact match. The two are therefore not
 * exact inverses: 0x0801 gives "ar-eg", but "ar-eg" gives 0x0C01.
 */
#include "bookengine/base/LanguageTable.h"

namespace {

struct LanguageRow {
    // A string literal, so pointers handed to callers stay valid for the whole run and must not be
    // freed.
    const char16_t* code;
    // Units in code without the terminating zero. It is written by hand and must agree with the
    // text, since the lookup by code compares it before any character.
    uint32_t length;
    uint16_t id;
};

// Searched in order, first match wins: the repeated codes and identifiers are
// part of the answers.
constexpr LanguageRow kLanguages[] = {
    {u"neutral", 7, 0x0000}, {u"af", 2, 0x0036},    {u"sq", 2, 0x001C},    {u"ar-dz", 5, 0x1401},
    {u"ar-bh", 5, 0x3C01},   {u"ar-eg", 5, 0x0C01}, {u"ar-eg", 5, 0x0801}, {u"ar-jo", 5, 0x2C01},
    {u"ar-kw", 5, 0x3401},   {u"ar-lb", 5, 0x3001}, {u"ar-lb", 5, 0x1001}, {u"ar-ma", 5, 0x1801},
    {u"ar-om", 5, 0x2001},   {u"ar-qa", 5, 0x4001}, {u"ar-sa", 5, 0x0401}, {u"ar-sy", 5, 0x2801},
    {u"ar-tn", 5, 0x1C01},   {u"ar-ae", 5, 0x3801}, {u"ar-ye", 5, 0x2401}, {u"ar", 2, 0x0001},
    {u"hy", 2, 0x002B},      {u"az", 2, 0x082C},    {u"az", 2, 0x042C},    {u"eu", 2, 0x002D},
    {u"be", 2, 0x0023},      {u"bn", 2, 0x0045},    {u"bg", 2, 0x0002},    {u"ca", 2, 0x0003},
    {u"zh-hk", 5, 0x0C04},   {u"zh-cn", 5, 0x0804}, {u"zh-sg", 5, 0x1004}, {u"zh-tw", 5, 0x0404},
    {u"zh", 2, 0x0004},      {u"hr", 2, 0x001A},    {u"cs", 2, 0x0005},    {u"da", 2, 0x0006},
    {u"nl-be", 5, 0x0813},   {u"nl", 2, 0x0413},    {u"en-au", 5, 0x0C09}, {u"en-bz", 5, 0x2809},
    {u"en-ca", 5, 0x1009},   {u"en-ie", 5, 0x1809}, {u"en-jm", 5, 0x2009}, {u"en-nz", 5, 0x1409},
    {u"en-ph", 5, 0x3409},   {u"en-za", 5, 0x1C09}, {u"en-tt", 5, 0x2C09}, {u"en-gb", 5, 0x0809},
    {u"en-us", 5, 0x0409},   {u"en-zw", 5, 0x3009}, {u"en", 2, 0x0009},    {u"et", 2, 0x0025},
    {u"fo", 2, 0x0038},      {u"fa", 2, 0x0029},    {u"fi", 2, 0x000B},    {u"fr-be", 5, 0x080C},
    {u"fr-ca", 5, 0x0C0C},   {u"fr", 2, 0x040C},    {u"fr-lu", 5, 0x140C}, {u"fr-mc", 5, 0x180C},
    {u"fr-ch", 5, 0x100C},   {u"ka", 2, 0x0037},    {u"de-at", 5, 0x0C07}, {u"de", 2, 0x0407},
    {u"de-li", 5, 0x1407},   {u"de-lu", 5, 0x1007}, {u"de-ch", 5, 0x0807}, {u"el", 2, 0x0008},
    {u"gu", 2, 0x0047},      {u"he", 2, 0x000D},    {u"hi", 2, 0x0039},    {u"hu", 2, 0x000E},
    {u"is", 2, 0x000F},      {u"id", 2, 0x0021},    {u"it", 2, 0x0410},    {u"it-ch", 5, 0x0810},
    {u"ja", 2, 0x0011},      {u"kn", 2, 0x004B},    {u"kk", 2, 0x003F},    {u"x-kok", 5, 0x0057},
    {u"ko", 2, 0x0412},      {u"lv", 2, 0x0026},    {u"lt", 2, 0x0427},    {u"mk", 2, 0x002F},
    {u"ms", 2, 0x083E},      {u"ms", 2, 0x043E},    {u"ml", 2, 0x004C},    {u"mt", 2, 0x003A},
    {u"mr", 2, 0x004E},      {u"ne", 2, 0x0061},    {u"no", 2, 0x0414},    {u"no", 2, 0x0814},
    {u"or", 2, 0x0048},      {u"pl", 2, 0x0015},    {u"pt-br", 5, 0x0416}, {u"pt", 2, 0x0816},
    {u"pa", 2, 0x0046},      {u"rm", 2, 0x0017},    {u"ro-mo", 5, 0x0018}, {u"ro", 2, 0x0018},
    {u"ru-mo", 5, 0x0019},   {u"ru", 2, 0x0019},    {u"sz", 2, 0x003B},    {u"sa", 2, 0x004F},
    {u"sr", 2, 0x0C1A},      {u"sr", 2, 0x081A},    {u"sk", 2, 0x001B},    {u"sl", 2, 0x0024},
    {u"sb", 2, 0x002E},      {u"es-ar", 5, 0x2C0A}, {u"es-bo", 5, 0x400A}, {u"es-cl", 5, 0x340A},
    {u"es-co", 5, 0x240A},   {u"es-cr", 5, 0x140A}, {u"es-do", 5, 0x1C0A}, {u"es-ec", 5, 0x300A},
    {u"es-sv", 5, 0x440A},   {u"es-gt", 5, 0x100A}, {u"es-hn", 5, 0x480A}, {u"es-mx", 5, 0x080A},
    {u"es-ni", 5, 0x4C0A},   {u"es-pa", 5, 0x180A}, {u"es-py", 5, 0x3C0A}, {u"es-pe", 5, 0x280A},
    {u"es-pr", 5, 0x500A},   {u"es", 2, 0x040A},    {u"es-uy", 5, 0x380A}, {u"es-ve", 5, 0x200A},
    {u"sx", 2, 0x0030},      {u"sw", 2, 0x0041},    {u"sv-fi", 5, 0x081D}, {u"sv", 2, 0x041D},
    {u"ta", 2, 0x0049},      {u"tt", 2, 0x0044},    {u"te", 2, 0x004A},    {u"th", 2, 0x001E},
    {u"ts", 2, 0x0031},      {u"tn", 2, 0x0032},    {u"tr", 2, 0x001F},    {u"uk", 2, 0x0022},
    {u"ur", 2, 0x0020},      {u"uz", 2, 0x0843},    {u"uz", 2, 0x0443},    {u"vi", 2, 0x002A},
    {u"xh", 2, 0x0034},      {u"zu", 2, 0x0035},
};
// Catches a lost or extra row; adding one on purpose means changing this count too.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 146, "language table");

// Identifiers shared by two rows give the earlier one: 0x0018 finds "ro-mo", not "ro", and 0x0019
// finds "ru-mo", not "ru".
const LanguageRow* findId(uint16_t id) {
    for (const LanguageRow& row : kLanguages) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

} // namespace

const char16_t* languageCodeForId(uint16_t id, uint32_t* length) {
    const LanguageRow* row = findId(id);
    if (!row) {
        // The low ten bits are the primary language, the upper six the sublanguage.
        const uint16_t sublanguage = id >> 10;
        // For example, 0x0007 has no row and is retried as 0x0407, "de"; 0x0411 is retried as
        // 0x0011, "ja". With a sublanguage of 2 or more, as in 0x0C0A, there is no retry and the
        // result is null.
        if (sublanguage == 0)
            row = findId(static_cast<uint16_t>((id & 0x3FF) | 0x400));
        else if (sublanguage == 1)
            row = findId(id & 0x3FF);
    }
    // The length is optional, and is set to 0 when nothing was found.
    if (length)
        *length = row ? row->length : 0;
    return row ? row->code : nullptr;
}

// The comparison is case-sensitive, so "en-US" does not match "en-us". A result of 0 is ambiguous:
// "neutral" also has identifier 0.
uint16_t languageIdForCode(const char16_t* code, uint32_t length) {
    if (!code)
        return 0;
    for (const LanguageRow& row : kLanguages) {
        // Equal lengths keep the loop below inside both texts, so code needs no terminating zero,
        // and "en" cannot match the start of "en-au".
        if (row.length != length)
            continue;
        uint32_t i = 0;
        while (i < length && row.code[i] == code[i])
            ++i;
        if (i == length)
            return row.id;
    }
    return 0;
}
