/*
 * Converts a report definition in place so that its fields and texts use faces from the font table
 * instead of old font numbers. It first rewrites date and number formats, then reads the face
 * lists from the mapping profile, and after that gives each field and text a face through
 * FirstAvailableFace and AtomOf, which extends the report's font names as needed. The margins come
 * last. Number formats and the right margin are computed from their own earlier values, so a
 * definition must go through this only once.
 */
#include "qvwrun/output/character_fonts.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

#include "qvwrun/data/values/text.h"
#include "qvwrun/output/geometry.h"
#include "qvwrun/data/values/local_path.h"
#include "qvwrun/report/measures.h"

namespace qvoutput {

namespace {

std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The face's index in the report's font names, added when new.
std::uint16_t AtomOf(qvreport::QvReportDefinition& def, const std::string& face, std::int32_t& font) {
    // A face already listed is reused. The font number counts from 0 and the returned atom from 1,
    // so the first face gives font 0 and atom 1.
    auto it = std::find(def.fontNames.begin(), def.fontNames.end(), face);
    if (it == def.fontNames.end()) it = def.fontNames.insert(def.fontNames.end(), face);
    font = std::int32_t(it - def.fontNames.begin());
    return std::uint16_t(font + 1);
}

}  // namespace

// The order of the comma-separated list is the order of preference. Blank entries are passed over,
// the name comes back as the font table spells it, and an empty result leaves the fallback to the
// caller.
std::string FirstAvailableFace(const std::string& list, const FontTable& fonts) {
    std::istringstream in(list);
    for (std::string face; std::getline(in, face, ',');) {
        face = Trim(face);
        if (const int index = face.empty() ? -1 : fonts.FindFontByFace(face, false); index >= 0) return fonts.Entry(index).face;
    }
    return {};
}

void MapCharacterModeFonts(qvreport::QvReportDefinition& def, const FontTable& fonts, const CharacterFontSettings& settings) {
    static const qvwin::ProfileFile kNoMapping;
    const qvwin::ProfileFile& fif = settings.mapping ? *settings.mapping : kNoMapping;
    // Dates and numbers take the page printer's forms.
    for (qvreport::QvField& f : def.fields) {
        if (f.typeWord & qvreport::FT_DATE) {
            const int style = std::clamp(settings.dateStyle, 0, 3);
            // The whole format is replaced, which also clears the 0xF00 bits, so the test below
            // then adds 0x100. With date style 1, a low digit of 2 ends as 0x2100 and 3 as 0x6100.
            if ((f.format & 0x0F) == 2) f.format = std::uint32_t(4096 * (1 + style));
            else if ((f.format & 0x0F) == 3) f.format = std::uint32_t(20480 + 4096 * style);
            if ((f.format & 0xF00) == 0) f.format += 0x100;
        } else if (f.typeWord & qvreport::FT_NUMERIC) {
            f.format += 0x3000;
        }
    }
    // The face lists: by old font number from the font file's section, or one list by pitch.
    std::array<std::string, 32> byNumber;
    bool numbered = false;
    std::string single;
    if (!settings.fontFile.empty()) {
        const std::string file = qvvalues::LocalPath(settings.fontFile);
        const std::string section = std::filesystem::path(file).stem().string();
        // Key "1" decides whether the section counts. Without it both the numbered lists and the
        // single list stay empty, and every lookup ends at the default face.
        if (!fif.GetString(section, "1", "", 80).empty()) {
            numbered = true;
            for (int k = 0; k < 32; ++k) byNumber[std::size_t(k)] = fif.GetString(section, std::to_string(k + 1), "", 80);
        }
    } else {
        const int kind = def.page.pitchMode;
        def.pitch = kind == 2 ? CompressedPitch(fif.GetInt("None", "CompPitch", 10)) : kind == 1 ? 12 : 10;
        single = fif.GetString("None", kind == 2 ? "Compressed" : kind == 1 ? "12" : "10", "", 80);
    }
    const bool lineDrawing = !settings.fontFile.empty() && fonts.FindFontByFace("Courier-LD", false) >= 0;
    // The old font number, from 1: kept in the style byte's high bits, or moved to the font by the
    // reader of the oldest revisions.
    auto oldFontOf = [](const qvreport::QvPlacement& p) { return (p.style >> 3) != 0 ? p.style >> 3 : p.font + 1; };
    auto faceFor = [&](int oldFont) {
        std::string list = numbered && oldFont >= 1 && oldFont <= 32 ? byNumber[std::size_t(oldFont - 1)] : single;
        std::string face = FirstAvailableFace(list, fonts);
        return face.empty() ? settings.defaultFace : face;
    };
    for (qvreport::QvField& f : def.fields) {
        const int oldFont = oldFontOf(f.place);
        // The old number must be read before this mask clears it: a style of 42 holds old font 5
        // and keeps style bits 2.
        f.place.style &= 0x07;
        f.place.fontAtom = AtomOf(def, faceFor(oldFont), f.place.font);
    }
    for (qvreport::QvTextObject& t : def.texts) {
        const int oldFont = oldFontOf(t.place);
        t.place.style &= 0x07;
        // The first byte alone decides for the whole text.
        const bool drawsLines = lineDrawing && !t.text.empty() && std::uint8_t(t.text[0]) >= 176 && std::uint8_t(t.text[0]) <= 223;
        t.place.fontAtom = AtomOf(def, drawsLines ? std::string("Courier-LD") : faceFor(oldFont), t.place.font);
        // The line-drawing face shows the OEM characters themselves; every other face the Windows ones.
        if (!drawsLines) t.text = qvvalues::OemToAnsi(t.text);
    }
    // The right margin becomes the distance from the paper's right edge.
    const int system = def.storedMeasureSystem == 0 ? 0 : 1;
    int pageWidth = def.page.margin1;
    if (def.paperCode >= 3) {
        const Paper paper = PaperOfReport(def.paperCode, def.page.paperLength, system, def.page.landscape != 0);
        // Tenths of a millimetre become hundredths of an inch, rounded down: 2100 gives 826.
        pageWidth = system == 1 ? int((long long)paper.widthTenthsMm * 100 / 254) : paper.widthTenthsMm;
    }
    // With a page width of 850, margin1 of 700 and margin2 of 50, the new margin is 100; a
    // negative result becomes 0.
    def.page.margin1 = std::max(pageWidth - (def.page.margin1 + def.page.margin2), 0);
    if (def.page.outputDestination == 1) def.page.outputDestination = 0;
    def.page.paperSource = 1;
}

}  // namespace qvoutput
