// The presets: one library save, uncompressed and in each compression format.
#include "tools/presets.h"

namespace veld::savgen {

namespace {

// {c} stands for the compression option of every entry that may be compressed, {p} for the
// packing of a compressed entry that another compressed entry follows.
constexpr std::string_view kLibrarySave = R"D(# A library save: a program, a saved save file holding one program, a source file with two
# members and a data file with a deleted record, in two descriptors.
format realistic
save time=2024-05-01T10:20:30 model=42A type=8286 target=V7R4M0
library DEMOLIB command=SAVLIB system=DEMOSYS serial=10C4DAT
object DEMOLIB type=*LIB attribute=PROD text="Demonstration library"
object HELLO type=*PGM owner=QPGMR attribute=RPGLE text="Says hello" size=57344 records=24 saved=V7R5M0 sublevel=5{c}
object ARCHIVE type=*FILE attribute=SAVF text="Saved objects"
nested "ARCHIVE   DEMOLIB   01" stream
  save time=2024-04-01T08:00:00 target=V7R3M0
  library OLDLIB command=SAVOBJ system=DEMOSYS serial=10C4DAT
  object OLDPGM type=*PGM owner=QPGMR attribute=CLLE text="An older program"
end
library DEMOLIB system=DEMOSYS serial=10C4DAT{c}{p}
object QRPGLESRC type=*FILE attribute=PF source ccsid=277 text="RPG sources"
object CUSTOMER type=*FILE attribute=PF keyed text="Customers"
field CUSTNO type=zoned length=6 digits=6
field NAME type=char length=30
field BALANCE type=packed length=5 digits=9 decimals=2
member QRPGLESRC HELLO srctype=RPGLE text="Hello program" created=2024-03-01T09:00:00 changed=2024-04-30T17:45:00{c}{p}
line date=240301 "**free"
line date=240430 "dsply 'Hello, world';"
line deleted date=240301 "// replaced"
line date=240301 "// Blåbærgrød, Æbler"
line date=240301 "*inlr = *on;"
line ""
member QRPGLESRC GREET srctype=RPGLE text="Hilser på dansk" ccsid=277{c}{p}
line "**free"
line "dsply 'Hej, verden!';"
line "return;"
member CUSTOMER CUSTOMER text="Customers"{c}
record "000001Hansen                        \x00\x01\x23\x45\x6F"
record "000002Jensen                        \x00\x00\x00\x10\x0F" deleted
record "000003Olsen                         \x00\x00\x98\x76\x5D"
)D";

// One variant of the shared template. name is the lookup key, meaning goes only into the reference
// table, and the other two are the texts put in place of {c} and {p}.
struct Preset {
    std::string_view name;
    std::string_view meaning;
    std::string_view compression;
    std::string_view packing;
};

// The option texts begin with a blank because the markers directly follow the word before them:
// text="Customers"{c} becomes text="Customers" compress=lz. Empty texts make the markers vanish
// without leaving a trailing blank.
constexpr Preset kPresets[] = {
    {"library", "a library save: *LIB, a *PGM, a saved save file (1390h, one *PGM inside), a source file in "
                "CCSID 277 with two RPGLE members (member texts in 37 and 277, one deleted record, Danish "
                "letters) and a data file (zoned, character and packed fields, one deleted record) in a second "
                "descriptor; uncompressed",
     "", ""},
    {"library-runs", "the same, every entry but the first descriptor and the saved save file compressed in "
                     "control-byte runs",
     " compress=runs", ""},
    {"library-lz", "the same, compressed in chunked LZ, each compressed entry that follows another one packed "
                   "right after it (inside a record)",
     " compress=lz", " packed"},
    {"library-trs", "the same, compressed in chunked 12-bit dictionary codes (\"LD_TRS\"), packed as in "
                    "`library-lz`",
     " compress=trs", " packed"},
};

}  // namespace

// The name must match exactly, including case. Each call fills in its own copy of the template, so
// the shared text stays unchanged, and the result can go straight to parse_description.
std::optional<std::string> preset_description(std::string_view name) {
    for (const Preset& p : kPresets) {
        if (p.name != name) continue;
        std::string out(kLibrarySave);
        // Each search starts again from the front and ends when no marker is left. A replacement
        // text must therefore never contain its own marker, or the loop would not finish.
        for (std::size_t at; (at = out.find("{c}")) != std::string::npos;) out.replace(at, 3, p.compression);
        for (std::size_t at; (at = out.find("{p}")) != std::string::npos;) out.replace(at, 3, p.packing);
        return out;
    }
    // An unknown name is no exception here; the caller decides, and the command line turns it into
    // an error.
    return std::nullopt;
}

// Rows follow the order of kPresets, so a preset added there also appears in the help text.
std::string presets_reference() {
    std::string out = "| preset | holds |\n|---|---|\n";
    for (const Preset& p : kPresets) {
        // The parts are appended one by one because name and meaning are string views, which +=
        // accepts directly.
        out += "| `";
        out += p.name;
        out += "` | ";
        // The meaning is copied unescaped, so a vertical bar in it would start another table cell.
        out += p.meaning;
        out += " |\n";
    }
    return out;
}

}  // namespace veld::savgen
