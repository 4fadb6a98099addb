// The launcher program as built: its resources, its product tag and what it
// needs from the system.
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens the built launcher as a data file, so its resources can be looked up without running any
// of its code; the library is freed when the object leaves scope.
class Module {
  public:
    Module() { handle = LoadLibraryExA(vt::WinPath(VEL_LAUNCHER).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }
    ~Module() {
        if (handle)
            FreeLibrary(handle);
    }
    // Returns the raw bytes of one resource, sized by SizeofResource, or an empty string when no
    // resource of that name and type exists, which the callers turn into a failed size or
    // emptiness check.
    std::string Resource(const char* name, LPCSTR type) const {
        HRSRC found = FindResourceA(handle, name, type);
        if (!found)
            return "";
        HGLOBAL loaded = LoadResource(handle, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        return std::string(bytes, SizeofResource(handle, found));
    }
    // Stays null when LoadLibraryExA fails; the destructor frees it only when it is set.
    HMODULE handle;
};

// A bounded reader over a dialog template.
class Reader {
  public:
    // Keeps a reference to the bytes rather than its own copy, so the string must outlive the
    // reader.
    explicit Reader(const std::string& bytes) : b_(bytes) {}
    // Reads a little-endian 16-bit value; past the end it marks the reader bad and returns 0
    // without moving, so an overrun shows up in bad() instead of reading outside the string.
    uint16_t Word() {
        if (at_ + 2 > b_.size()) {
            bad_ = true;
            return 0;
        }
        uint16_t v = static_cast<uint8_t>(b_[at_]) | (static_cast<uint8_t>(b_[at_ + 1]) << 8);
        at_ += 2;
        return v;
    }
    // Two words with the low one first; lo is read in its own statement so the two reads happen in
    // that order.
    uint32_t Dword() {
        uint32_t lo = Word();
        return lo | (static_cast<uint32_t>(Word()) << 16);
    }
    uint8_t Byte() {
        if (at_ >= b_.size()) {
            bad_ = true;
            return 0;
        }
        return static_cast<uint8_t>(b_[at_++]);
    }
    // A text or an ordinal ("#n").
    std::string TextOrOrdinal() {
        // A leading 0xFFFF marks an ordinal whose number is the next word, so 0xFFFF 0x0080 gives
        // "#128"; otherwise the words are UTF-16 characters up to a zero word, each above 255
        // shown as '?'.
        uint16_t first = Word();
        if (first == 0xFFFF)
            return "#" + std::to_string(Word());
        std::string s;
        for (uint16_t c = first; c != 0 && !bad_; c = Word())
            s += static_cast<char>(c < 256 ? c : '?');
        return s;
    }
    // Rounds the position up to a multiple of four, 46 to 48 for instance, since each control of
    // an extended dialog template starts on a DWORD boundary.
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    bool bad() const { return bad_; }
    // True once every byte has been read; after the last control and its padding this shows
    // nothing follows.
    bool AtEnd() const { return at_ >= b_.size(); }

  private:
    const std::string& b_;
    size_t at_ = 0;
    bool bad_ = false;
};

} // namespace

TEST(LauncherProgram, DialogTemplate) {
    Module m;
    ASSERT_NE(m.handle, nullptr);
    // Resource type 5 is RT_DIALOG.
    std::string t = m.Resource("AUTO_ZEP", MAKEINTRESOURCEA(5));
    ASSERT_FALSE(t.empty());
    Reader r(t);
    EXPECT_EQ(r.Word(), 1);      // version
    // Version 1 followed by 0xFFFF marks the extended template layout, whose header holds help id,
    // extended style and style in that order.
    EXPECT_EQ(r.Word(), 0xFFFF); // extended
    EXPECT_EQ(r.Dword(), 0u);    // help id
    EXPECT_EQ(r.Dword(), static_cast<uint32_t>(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP));
    EXPECT_EQ(r.Dword(), static_cast<uint32_t>(WS_POPUP | WS_VISIBLE | WS_BORDER | DS_CONTEXTHELP | DS_MODALFRAME |
                                               DS_SETFONT | DS_3DLOOK));
    // The item count, then x, y, width and height in dialog units.
    EXPECT_EQ(r.Word(), 4); // controls
    EXPECT_EQ(r.Word(), 40);
    EXPECT_EQ(r.Word(), 27);
    EXPECT_EQ(r.Word(), 282);
    EXPECT_EQ(r.Word(), 57);
    // Each empty text is a single zero word, meaning no menu, default class and no title.
    EXPECT_EQ(r.TextOrOrdinal(), ""); // menu
    EXPECT_EQ(r.TextOrOrdinal(), ""); // class
    EXPECT_EQ(r.TextOrOrdinal(), ""); // title
    // These font fields are present only because DS_SETFONT is in the style.
    EXPECT_EQ(r.Word(), 10);          // points
    EXPECT_EQ(r.Word(), 0);           // weight
    EXPECT_EQ(r.Byte(), 0);           // italic
    EXPECT_EQ(r.Byte(), 1);           // character set
    EXPECT_EQ(r.TextOrOrdinal(), "Helv");
    struct Control {
        uint32_t id;
        const char* cls;
        uint32_t style;
        const char* text;
        int x, y, w, h;
    } controls[] = {
        {1, "#128", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK", 120, 40, 88, 14},
        {2, "#128", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, "Quitter", 216, 40, 60, 14},
        {10, "#130", WS_CHILD | WS_VISIBLE | SS_BITMAP, "VEL_L", 0, 0, 115, 57},
        {20, "#130", WS_CHILD | WS_VISIBLE | SS_CENTER, "", 124, 4, 148, 32},
    };
    // "#128" and "#130" are the predefined button and static class ordinals; the bitmap static's
    // text names the VEL_L bitmap resource.
    for (const Control& c : controls) {
        r.AlignDword();
        EXPECT_EQ(r.Dword(), 0u); // help id
        EXPECT_EQ(r.Dword(), 0u); // extended style
        EXPECT_EQ(r.Dword(), c.style) << c.id;
        EXPECT_EQ(r.Word(), c.x);
        EXPECT_EQ(r.Word(), c.y);
        EXPECT_EQ(r.Word(), c.w);
        EXPECT_EQ(r.Word(), c.h);
        EXPECT_EQ(r.Dword(), c.id);
        EXPECT_EQ(r.TextOrOrdinal(), c.cls) << c.id;
        EXPECT_EQ(r.TextOrOrdinal(), c.text) << c.id;
        EXPECT_EQ(r.Word(), 0) << c.id; // no creation data
    }
    EXPECT_FALSE(r.bad());
    r.AlignDword();
    EXPECT_TRUE(r.AtEnd());
}

TEST(LauncherProgram, Bitmap) {
    Module m;
    // Resource type 2 is RT_BITMAP, a device-independent bitmap without its file header.
    std::string b = m.Resource("VEL_L", MAKEINTRESOURCEA(2));
    ASSERT_GE(b.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER h;
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 229);
    EXPECT_EQ(h.biHeight, 113);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biXPelsPerMeter, 3780);
    EXPECT_EQ(h.biYPelsPerMeter, 3780);
    EXPECT_EQ(h.biClrUsed, 256u);
    // A 40-byte header, 256 four-byte palette entries and 113 rows, each padded to a multiple of
    // four bytes: 229 one-byte pixels round up to 232, so 40 + 1024 + 26216 = 27280 bytes.
    EXPECT_EQ(b.size(), 40u + 256 * 4 + 232u * 113);
    // Loading it through the system shows the data is accepted as a bitmap, not only shaped like
    // one.
    HBITMAP loaded = LoadBitmapA(m.handle, "VEL_L");
    EXPECT_NE(loaded, nullptr);
    DeleteObject(loaded);
}

TEST(LauncherProgram, IconGroup) {
    Module m;
    // Resource type 14 is RT_GROUP_ICON: a 6-byte header of reserved word, type and count, then
    // one 14-byte entry per image.
    std::string g = m.Resource("G_ICON", MAKEINTRESOURCEA(14));
    ASSERT_EQ(g.size(), 6u + 14u);
    Reader r(g);
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 1); // icons
    EXPECT_EQ(r.Word(), 1); // one image
    EXPECT_EQ(r.Byte(), 32);
    EXPECT_EQ(r.Byte(), 32);
    EXPECT_EQ(r.Byte(), 16); // colours
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_EQ(r.Word(), 1); // planes
    EXPECT_EQ(r.Word(), 4); // bits per pixel
    // The entry's image byte size is skipped and not compared.
    r.Dword();
    EXPECT_EQ(r.Word(), 1); // image id
    // Resource type 3 is RT_ICON, looked up by the id the group entry gave.
    std::string image = m.Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(3));
    ASSERT_GE(image.size(), 40u);
    BITMAPINFOHEADER h;
    std::memcpy(&h, image.data(), sizeof h);
    EXPECT_EQ(h.biWidth, 32);
    // The height of 64 is twice the 32-pixel icon because an icon image stores its colour mask and
    // its transparency mask one above the other.
    EXPECT_EQ(h.biHeight, 64);
    EXPECT_EQ(h.biBitCount, 4);
}

TEST(LauncherProgram, ProductTagInItsData) {
    std::string file;
    ASSERT_TRUE(vt::ReadFileBytes(vt::WinPath(VEL_LAUNCHER), &file));
    size_t at = file.find("\xFF*N_ORB*!");
    ASSERT_NE(at, std::string::npos);
    // Built from c_str, the copy stops at the first zero byte, so its length is the tag's text up
    // to the terminator.
    std::string tag(file.c_str() + at + 1);
    EXPECT_EQ(tag.size(), 51u);
    EXPECT_EQ(tag.substr(tag.size() - 26), "Z000VEL0AZEP001.0aVC000000");
}

TEST(LauncherProgram, GuiProgramWithSystemDllsOnly) {
    std::string f;
    ASSERT_TRUE(vt::ReadFileBytes(vt::WinPath(VEL_LAUNCHER), &f));
    // Little-endian readers over the file bytes; an offset past the end reads as 0 instead of
    // reading outside the string.
    auto u16 = [&](size_t o) { return o + 2 <= f.size() ? uint16_t(uint8_t(f[o]) | uint8_t(f[o + 1]) << 8) : 0; };
    auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
    ASSERT_EQ(f.substr(0, 2), "MZ");
    // The DOS header's field at 0x3C holds the file offset of the PE signature.
    size_t pe = u32(0x3C);
    ASSERT_EQ(f.substr(pe, 4), std::string("PE\0\0", 4));
#ifdef _WIN64
    // The x86_64 build of the same program, for machines without 32-bit Wine.
    const uint16_t machine = IMAGE_FILE_MACHINE_AMD64, magic = 0x20B;
    // The optional header's fields before its data directories take 112 bytes in PE32+ and 96 in
    // PE32.
    const size_t directories = 112;
#else
    const uint16_t machine = IMAGE_FILE_MACHINE_I386, magic = 0x10B;
    const size_t directories = 96;
#endif
    EXPECT_EQ(u16(pe + 4), machine);
    // The optional header follows the 4-byte signature and the 20-byte file header; its subsystem
    // field sits at offset 68 in both formats.
    size_t opt = pe + 24;
    EXPECT_EQ(u16(opt), magic);
    EXPECT_EQ(u16(opt + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    uint16_t sections = u16(pe + 6);
    // The section table starts right after the optional header, whose size the file header gives
    // at offset 20.
    size_t table = opt + u16(pe + 20);
    // Maps an RVA to a file offset through the section whose virtual address and raw data size
    // cover it; 0 means no section does.
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (uint16_t i = 0; i < sections; ++i) {
            size_t s = table + i * 40;
            uint32_t va = u32(s + 12), size = u32(s + 16), raw = u32(s + 20);
            if (rva >= va && rva < va + size)
                return raw + (rva - va);
        }
        return 0;
    };
    // Data directories are 8 bytes each and the import table is the second, hence the extra 8.
    uint32_t importRva = u32(opt + directories + 8);
    size_t imports = offsetOf(importRva);
    ASSERT_NE(imports, 0u);
    // ntdll.dll is mapped into every process before any other.
    std::vector<std::string> allowed = {"kernel32.dll", "user32.dll",  "gdi32.dll",    "msvcrt.dll",
                                        "advapi32.dll", "shell32.dll", "comdlg32.dll", "ntdll.dll"};
    int count = 0;
    // Import descriptors are 20 bytes with the DLL name's RVA at offset 12; a zero name ends the
    // list, and the cap of 64 keeps a damaged table from being walked without end.
    for (size_t d = imports; u32(d + 12) != 0 && count < 64; d += 20, ++count) {
        std::string name(f.c_str() + offsetOf(u32(d + 12)));
        // Lower-cased so that a name stored in any case matches the list.
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        bool ok = false;
        for (const std::string& a : allowed)
            ok = ok || a == name;
        EXPECT_TRUE(ok) << name;
    }
    EXPECT_GT(count, 0);
}
