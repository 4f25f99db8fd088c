/*
 * Builds the ten built-in skins from two constant tables: identities holds each skin's name,
 * blurb, face style and wood-cheek flag, and colourTable holds its colours with one column per
 * skin. makeBuiltIn joins the index-th identity with the index-th column, writing every table row
 * into the Skin member that colourSlot maps it to. builtInSkins calls it for each index in order.
 * The row order of colourTable must follow colourSlot's mapping, and its column order must follow
 * identities, or colours land on the wrong member or skin.
 */
#include "ui/look/BuiltInSkins.h"

#include "ui/look/SkinColourFields.h"

#include <cstdint>

namespace wendloft::ui
{
namespace
{
// Sizes both tables; a new skin needs an identity entry and one more value in each colour row.
constexpr int builtInCount = 10;

// The non-colour part of a built-in skin; face is stored into Skin as an int.
struct SkinIdentity
{
    const char* name;
    const char* blurb;
    SkinFace face;
    bool woodCheeks;
};

// An entry's index is its column in colourTable and its place in the list builtInSkins returns.
constexpr std::array<SkinIdentity, builtInCount> identities{ {
    { "Silver", "Brushed aluminium, as it came", SkinFace::brushed, false },
    { "Walnut", "Seventies hi-fi: champagne face, walnut cheeks, amber glow", SkinFace::champagne, true },
    { "Studio", "Matte black, white meters, red-orange backlit labels", SkinFace::matte, false },
    { "Cherry", "Red lacquer and chrome: the deck that gets noticed", SkinFace::glass, false },
    { "8-Track", "A seventies car stereo: black vinyl, chrome, woodgrain and a rainbow stripe", SkinFace::matte, true },
    { "Interrogation", "A precinct recorder: hammered grey-green, black Bakelite, a green CRT glow", SkinFace::hammered, false },
    { "Polygraph", "A lie detector: cream and olive case, red ink traces", SkinFace::champagne, false },
    { "Future Tech", "Dark glass and cyan light: the deck from a ship's bridge", SkinFace::glass, false },
    { "Alien", "Not made here: a mottled hull, violet light, something alive inside", SkinFace::hammered, false },
    { "1940s Studio", "Before tape: Bakelite, brass and the warm glow of valves", SkinFace::glass, false },
} };

// One row per colour: the six face colours, the three stripes, then the 35 colours from
// badge on, as colourFields lists them; one ARGB column per skin in list order.
constexpr int faceColourCount = 6;
constexpr int stripeCount = 3;
// Must equal 6 + 3 + 35 rows. More row initialisers than this will not compile; fewer would leave
// zero-filled rows, which become fully transparent colours.
constexpr int colourRowCount = 44;

// Indexed as [row][skin]; each row's order must match colourSlot.
constexpr std::uint32_t colourTable[colourRowCount][builtInCount] = {
    /* desk             */ { 0xFF15120F, 0xFF17120D, 0xFF0B0B0C, 0xFF0D0708, 0xFF0E0B09, 0xFF101210, 0xFF14120E, 0xFF04060A, 0xFF070906, 0xFF110B07 },
    /* faceLight        */ { 0xFFE6E7E5, 0xFFEEE3CC, 0xFF3A3B3F, 0xFFB8252C, 0xFF2E2A27, 0xFFA3A994, 0xFFE9E0C8, 0xFF1C2434, 0xFF35422F, 0xFF704228 },
    /* faceDark         */ { 0xFFA6A9A9, 0xFFBFAE8E, 0xFF1C1D20, 0xFF5E0D14, 0xFF15120F, 0xFF6C7363, 0xFFB6AC90, 0xFF090C14, 0xFF141A10, 0xFF361F12 },
    /* faceEdge         */ { 0xFF6F7273, 0xFF7A6A4E, 0xFF000000, 0xFFE8E4DC, 0xFF8A8580, 0xFF3A3F34, 0xFF5E5440, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFD8A84A },
    /* engraving        */ { 0xFF35373A, 0xFF3D3124, 0xFFE2DDD2, 0xFFFFF0E6, 0xFFE8E0D0, 0xFF1F241C, 0xFF4A3F2E, 0xFFB8F3FF, 0xFFC8FFB0, 0xFFE9D7A8 },
    /* engravingShadow  */ { 0x99FFFFFF, 0x80FFFFFF, 0xB2000000, 0x8C000000, 0xCC000000, 0x59FFFFFF, 0x80FFFFFF, 0x592EE6FF, 0xCC000000, 0xB2000000 },
    /* stripes1         */ { 0xFFE36D2C, 0xFFE9842F, 0xFFFF7A3D, 0xFFFFF0E6, 0xFFE23C2A, 0xFFB8302A, 0xFFC8102E, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFD8A84A },
    /* stripes2         */ { 0xFFC2362A, 0xFFC74A2B, 0xFFE0452E, 0xFFE8E4DC, 0xFFF2A21B, 0xFF222422, 0xFFA00F26, 0xFF2A7BFF, 0xFFB04BFF, 0xFFB07A2A },
    /* stripes3         */ { 0xFF8F2420, 0xFF8A3A24, 0xFF9A2A20, 0xFF9A9690, 0xFFF5E04B, 0xFFE8E6DC, 0xFF6E0B1B, 0xFF8A5BFF, 0xFF2AFFD6, 0xFF7A4F1A },
    /* badge            */ { 0xFF25272A, 0xFF2E2419, 0xFFEFEAE0, 0xFFFFF6EE, 0xFFE8E4DC, 0xFF1F241C, 0xFF3A2F22, 0xFFE8FBFF, 0xFFD9FFCC, 0xFFF0DFB0 },
    /* badgeShadow      */ { 0xA6FFFFFF, 0x8CFFFFFF, 0xCC000000, 0x99000000, 0xCC000000, 0x59FFFFFF, 0x8CFFFFFF, 0x802EE6FF, 0x667DFF5E, 0xBF000000 },
    /* band             */ { 0xFF111112, 0xFF1B1510, 0xFF0D0D0F, 0xFF120809, 0xFF0B0A09, 0xFF23261F, 0xFF3A382F, 0xFF070A12, 0xFF0B0F09, 0xFF1E120B },
    /* bandLight        */ { 0xFF2A2A2C, 0xFF3A2E22, 0xFF242428, 0xFF2E1518, 0xFF262220, 0xFF3A3E34, 0xFF57554A, 0xFF1A2234, 0xFF232C1E, 0xFF3D2619 },
    /* bandText         */ { 0xFFF1EFE9, 0xFFF3E8D2, 0xFFFFA06A, 0xFFFFD9D6, 0xFFFFB55A, 0xFFDDE1CF, 0xFFF0EAD8, 0xFF7FE9FF, 0xFFB8FF9A, 0xFFF0DFB0 },
    /* keyTop           */ { 0xFF4A4B4D, 0xFF4E4238, 0xFF3C3D42, 0xFF4A4A4E, 0xFF4A4744, 0xFF5A6052, 0xFF5E5A4C, 0xFF2A3650, 0xFF3F4D37, 0xFF5E3C28 },
    /* keyFace          */ { 0xFF2E2F31, 0xFF2E2621, 0xFF222327, 0xFF2A2A2E, 0xFF2A2826, 0xFF3B4035, 0xFF3E3B31, 0xFF151B2A, 0xFF22291D, 0xFF38231A },
    /* keyFront         */ { 0xFF18191A, 0xFF17120E, 0xFF0E0E10, 0xFF0E0E10, 0xFF0D0C0B, 0xFF1C1F19, 0xFF1E1C17, 0xFF05070B, 0xFF0A0D08, 0xFF170E09 },
    /* keySymbol        */ { 0xFFE9E7E1, 0xFFF0E6D4, 0xFFF2EEE6, 0xFFF6F1EA, 0xFFF2EEE6, 0xFFE6E9DA, 0xFFF3EEDC, 0xFFD8F8FF, 0xFFE6FFD9, 0xFFF3E6C8 },
    /* recKey           */ { 0xFFC1272D, 0xFFC8322A, 0xFFD0282A, 0xFFFF2A3A, 0xFFD0282A, 0xFFB8302A, 0xFFC8102E, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFB0302A },
    /* smallKeyLight    */ { 0xFFF3F3F1, 0xFFF6EFE0, 0xFF4A4B50, 0xFFF3F3F1, 0xFFEEEEEA, 0xFFDCDFCF, 0xFFF6EFDE, 0xFF2E3A56, 0xFF4A5A40, 0xFFE6C372 },
    /* smallKeyDark     */ { 0xFFB9BCBC, 0xFFC9B99A, 0xFF2A2B2F, 0xFFB9BCBC, 0xFFA8A9A6, 0xFFA9AE9D, 0xFFC9BEA3, 0xFF161C2B, 0xFF232B1F, 0xFFA97D33 },
    /* smallKeyEdge     */ { 0xFF595C5D, 0xFF6B5A44, 0xFF000000, 0xFF4A1A1E, 0xFF3A3A38, 0xFF4B5044, 0xFF5E5440, 0xFF2EE6FF, 0xFF7DFF5E, 0xFF5A3A16 },
    /* smallKeyText     */ { 0xFF26282A, 0xFF2E2419, 0xFFEFEAE0, 0xFF26282A, 0xFF1E1E1E, 0xFF1F241C, 0xFF3A2F22, 0xFFD8F8FF, 0xFFD9FFCC, 0xFF2A1A0E },
    /* knobCapLight     */ { 0xFFF5F5F2, 0xFFF7F0E0, 0xFF5A5B60, 0xFFF5F5F2, 0xFFF2F2EE, 0xFF4A4A46, 0xFFF3EAD6, 0xFF2E3A52, 0xFF6A3590, 0xFF3E2D24 },
    /* knobCapDark      */ { 0xFF85888A, 0xFF9A8B70, 0xFF1E1F22, 0xFF85888A, 0xFF7A7C7C, 0xFF141412, 0xFFB5A98E, 0xFF0D1119, 0xFF1E0F2A, 0xFF120C08 },
    /* knobSkirtLight   */ { 0xFF3D3E40, 0xFF4A3B2D, 0xFF2E2F33, 0xFF3A1C1F, 0xFF3A3634, 0xFF2E302A, 0xFF3A3A36, 0xFF1C2434, 0xFF2A3324, 0xFF2C1D15 },
    /* knobSkirtDark    */ { 0xFF0D0D0E, 0xFF120D09, 0xFF050506, 0xFF0D0708, 0xFF0C0B0A, 0xFF0B0C0A, 0xFF0E0E0C, 0xFF04060A, 0xFF070906, 0xFF0A0604 },
    /* knobPointer      */ { 0xFF1E1F20, 0xFF1E1710, 0xFFFF9A55, 0xFFC8102E, 0xFF1A1816, 0xFFE6E9DA, 0xFFC8102E, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFE3BF6A },
    /* lamp             */ { 0xFFF2B04A, 0xFFFFB347, 0xFFFF8A3D, 0xFFFFB0A8, 0xFFFF7A2A, 0xFFB9FFB0, 0xFFFF5A4A, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFFFC46B },
    /* screen           */ { 0xFF14110D, 0xFF15100B, 0xFF0E0F12, 0xFF120B0C, 0xFF0E0F12, 0xFF0B100A, 0xFF1A1714, 0xFF060910, 0xFF080B06, 0xFF140D08 },
    /* wave             */ { 0xFFF2B04A, 0xFFFFB347, 0xFFFFA047, 0xFFFF7A6A, 0xFFFFA047, 0xFFC8FF7A, 0xFFFF4F4A, 0xFF2EE6FF, 0xFF7DFF5E, 0xFFE3BF6A },
    /* waveDim          */ { 0xFF6C6153, 0xFF6E5A44, 0xFF5F5247, 0xFF6B3A37, 0xFF5F5247, 0xFF4F5E3A, 0xFF6B3A37, 0xFF234650, 0xFF34502C, 0xFF6B5436 },
    /* cream            */ { 0xFFF4EAD2, 0xFFF6EAD0, 0xFFECE7DC, 0xFFFFF0E6, 0xFFECE7DC, 0xFFE6E4D4, 0xFFF3EAD6, 0xFFE8FBFF, 0xFFE6FFD9, 0xFFF3E6C8 },
    /* red              */ { 0xFFFF4B3A, 0xFFFF5A3C, 0xFFFF4B3A, 0xFFFF5A4A, 0xFFFF4B3A, 0xFFFF4B3A, 0xFFFF7A6A, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFFF5A3C },
    /* vfd              */ { 0xFF7DF5D0, 0xFFFFC46B, 0xFFC9E4FF, 0xFFFFD1C8, 0xFFFF7A2A, 0xFFB9FFB0, 0xFFFF5A4A, 0xFF7FE9FF, 0xFFB04BFF, 0xFFFFB24A },
    /* vfdGhost         */ { 0x1A7DF5D0, 0x1AFFC46B, 0x1AC9E4FF, 0x1AFFD1C8, 0x1AFF7A2A, 0x1AB9FFB0, 0x1AFF5A4A, 0x1A7FE9FF, 0x1AB04BFF, 0x1AFFB24A },
    /* vfdGlass         */ { 0xFF0F1F1B, 0xFF1C1408, 0xFF101722, 0xFF1C0B0D, 0xFF1C0F06, 0xFF0D1A0C, 0xFF1C0E0C, 0xFF0A1522, 0xFF140A1C, 0xFF1C1006 },
    /* vuFaceLight      */ { 0xFFFFF0C2, 0xFFFFE9B8, 0xFFF4F1EA, 0xFFF6F3EE, 0xFFFFE3A6, 0xFFEAEDD9, 0xFFF6EFDC, 0xFF122033, 0xFF1C2A17, 0xFFF2E2B6 },
    /* vuFaceDark       */ { 0xFFD9B867, 0xFFD9A85A, 0xFFC9C4B8, 0xFFCFC9C0, 0xFFD39A44, 0xFFB9BEA4, 0xFFCDC0A0, 0xFF070E18, 0xFF0B130A, 0xFFC9A862 },
    /* vuScale          */ { 0xFF221D14, 0xFF2A1D10, 0xFF17181B, 0xFF1C1416, 0xFF2A1A0E, 0xFF1A1D16, 0xFF2E2419, 0xFFB8F3FF, 0xFFC8FFB0, 0xFF2A1A0E },
    /* vuRed            */ { 0xFFD4302A, 0xFFC93A2C, 0xFFD8302A, 0xFFD8102E, 0xFFD8302A, 0xFFB8302A, 0xFFC8102E, 0xFFFF2D6B, 0xFFFF3FA0, 0xFFB0302A },
    /* vuNeedle         */ { 0xFF141414, 0xFF1A120C, 0xFF101113, 0xFF1C1416, 0xFF1A120C, 0xFF111311, 0xFFC8102E, 0xFF2EE6FF, 0xFFB04BFF, 0xFF1A1008 },
    /* vuBezelLight     */ { 0xFF2B2B2C, 0xFF3A2F26, 0xFF202124, 0xFF2A2A2E, 0xFF8A8580, 0xFF3A3E34, 0xFF4A483E, 0xFF1C2434, 0xFF2A3324, 0xFF6A4A1E },
    /* vuBezelDark      */ { 0xFF0B0B0B, 0xFF0E0A07, 0xFF050506, 0xFF050506, 0xFF2A2826, 0xFF0E100D, 0xFF14130F, 0xFF04060A, 0xFF070906, 0xFF1E120B },
};

// Returns a reference, so the caller writes straight into the skin. Rows 0 to 5 go to
// colourFields[0..5], rows 6 to 8 to stripes[0..2], and later rows skip the stripes. Example: row
// 9 goes to colourFields[6] and row 43 to colourFields[40], so colourFields needs at least 41
// entries.
juce::Colour& colourSlot(Skin& skin, int row)
{
    if (row < faceColourCount)
        return skin.*colourFields[static_cast<size_t>(row)].member;
    if (row < faceColourCount + stripeCount)
        return skin.stripes[static_cast<size_t>(row - faceColourCount)];
    return skin.*colourFields[static_cast<size_t>(row - stripeCount)].member;
}

Skin makeBuiltIn(int index)
{
    // index is not checked; it must lie in 0 to builtInCount - 1, which builtInSkins keeps.
    const auto& identity = identities[static_cast<size_t>(index)];
    Skin skin;
    skin.name = identity.name;
    skin.blurb = identity.blurb;
    skin.face = static_cast<int>(identity.face);
    skin.woodCheeks = identity.woodCheeks;
    for (int row = 0; row < colourRowCount; ++row)
        colourSlot(skin, row) = juce::Colour(colourTable[row][index]);
    // Set on every skin this table makes.
    skin.builtIn = true;
    return skin;
}
} // namespace

// Each call builds a new vector in identities order; reserve sizes it once.
std::vector<Skin> builtInSkins()
{
    std::vector<Skin> skins;
    skins.reserve(builtInCount);
    for (int index = 0; index < builtInCount; ++index)
        skins.push_back(makeBuiltIn(index));
    return skins;
}
} // namespace wendloft::ui
