// --icon and the version options in-process: every malformed icon file is
// refused before anything is written, with what is wrong; malformed version
// values are usage errors. What a good icon or version gives is read back by
// independent tools (setup_look.sh).
#include "tests/packer/cli_fixture.h"
#include "tests/packer/pe_fixture.h"
#include "tools/velpack/pe/icon_file.h"
#include "tools/velpack/pe/resource_types.h"

namespace {

// An .ico: header (reserved, type, count), then 16-byte entries of (size,
// offset) with fixed picture fields, then the bytes given.
Bytes Ico(uint16_t reserved, uint16_t type, uint16_t count, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
          const Bytes& tail) {
    // The buffer holds the 6-byte header plus 16 bytes per entry actually given, while the count
    // field is written separately, so a header can claim more images than it has. With one entry
    // and kBitmap as tail, the file is 6 + 16 + 16 = 38 bytes; a count of 3 needs 6 + 48 = 54 for
    // its directory, which gives the "runs past its end (38 bytes)" case.
    Bytes b(6 + 16 * entries.size(), 0);
    pe_fixture::Put16(b, 0, reserved);
    pe_fixture::Put16(b, 2, type);
    pe_fixture::Put16(b, 4, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The picture fields are the same for every entry, so each case differs only in its size
        // and offset.
        b[6 + 16 * i] = 16;
        b[6 + 16 * i + 1] = 16;
        pe_fixture::Put16(b, 6 + 16 * i + 4, 1);
        pe_fixture::Put16(b, 6 + 16 * i + 6, 32);
        // Entry bytes 8..11 carry the image size and 12..15 its offset into the file.
        pe_fixture::Put32(b, 6 + 16 * i + 8, entries[i].first);
        pe_fixture::Put32(b, 6 + 16 * i + 12, entries[i].second);
    }
    // The tail starts right after the directory, at 22 for one entry and at 38 for two, which is
    // why the cases point their images there.
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// kBitmap is 16 bytes long, so an entry of 16 bytes at offset 22 ends exactly at 38, the file's
// end; one of 17 bytes runs one byte past it.
const Bytes kBitmap = {40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 32, 0};
// Its first two bytes, read as the little-endian reserved field, are not zero, so the file fails
// at the header check.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};

struct IcoRefusal {
    const char* what;
    Bytes file;
    std::string message;
};

TEST_F(Cli, MalformedIconFilesAreRefusedBeforeAnythingIsWritten) {
    const IcoRefusal cases[] = {
        {"empty", {}, "not an icon file: 0 bytes are too short for its 6-byte header"},
        {"short header", {0, 0, 1}, "not an icon file: 3 bytes are too short for its 6-byte header"},
        {"a PNG file", kPng, "not an icon file: its header is not that of an .ico"},
        {"reserved field set", Ico(1, 1, 1, {{16, 22}}, kBitmap),
         "not an icon file: its header is not that of an .ico"},
        {"a cursor", Ico(0, 2, 1, {{16, 22}}, kBitmap), "is a cursor file, not an icon file"},
        {"no image", Ico(0, 1, 0, {}, {}), "icon file holds no image"},
        {"directory past the end", Ico(0, 1, 3, {{16, 22}}, kBitmap),
         "icon file's directory of 3 images runs past its end (38 bytes)"},
        {"image past the end", Ico(0, 1, 1, {{17, 22}}, kBitmap),
         "image 1 of the icon file (17 bytes at offset 22) runs past its end (38 bytes)"},
        {"offset past the end", Ico(0, 1, 2, {{16, 38}, {16, 0xFFFFFFF0u}}, kBitmap),
         "image 2 of the icon file (16 bytes at offset 4294967280) runs past its end (54 bytes)"},
        {"empty image", Ico(0, 1, 2, {{16, 38}, {0, 38}}, kBitmap), "image 2 of the icon file is empty"},
        {"image inside the directory", Ico(0, 1, 1, {{16, 0}}, kBitmap),
         "image 1 of the icon file lies inside its directory"},
        {"neither PNG nor bitmap", Ico(0, 1, 1, {{4, 22}}, {'G', 'I', 'F', '8'}),
         "image 1 of the icon file is neither a PNG nor a bitmap"},
    };
    // One stub and one bare payload serve every case: pack uses the stub directly, and wrap uses
    // p.bin with the same stub.
    std::string error;
    pe_fixture::Fixture fx;
    fx.resources = pe_fixture::LauncherResources();
    ASSERT_TRUE(WriteFileReplacing(Path("stub.exe"), pe_fixture::MakeProgram(fx), &error));
    Write("in/a.txt", {'a'});
    ASSERT_EQ(Velpack({"pack", "-q", "--payload-only", "-o", Path("p.bin"), Path("in")}).status, 0);
    for (const IcoRefusal& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(WriteFileReplacing(Path("bad.ico"), k.file, &error));
        // Each refusal names the icon file, not the output, and is expected identically from pack
        // and wrap.
        const std::string expected = "velpack: error: " + Path("bad.ico") + ": " + k.message + "\n";
        Outcome pack = Velpack({"pack", "-q", "--launcher", Path("stub.exe"), "--icon", Path("bad.ico"), "-o",
                                Path("setup.exe"), Path("in")});
        EXPECT_EQ(pack.status, 1);
        EXPECT_EQ(pack.err, expected);
        // The --icon=value spelling is used here, so both forms of the option meet the same check.
        Outcome wrap = Velpack({"wrap", Path("p.bin"), "--launcher", Path("stub.exe"), "--icon=" + Path("bad.ico"),
                                "-o", Path("setup.exe")});
        EXPECT_EQ(wrap.status, 1);
        EXPECT_EQ(wrap.err, expected);
        // A refused icon leaves no setup program behind, in either command.
        EXPECT_FALSE(Exists("setup.exe"));
    }
    // The icon file is an input: never the output.
    ASSERT_TRUE(WriteFileReplacing(Path("good.ico"), Ico(0, 1, 1, {{16, 22}}, kBitmap), &error));
    Outcome same = Velpack(
        {"pack", "-q", "--launcher", Path("stub.exe"), "--icon", Path("good.ico"), "-o", Path("good.ico"), Path("in")});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "velpack: error: " + Path("good.ico") + ": output is the icon " + Path("good.ico") + "\n");
}

// The launcher's icon group and the images it names go; other icon images
// keep their ids, and the new images take the lowest free ones.
TEST(IconGroup, ReplacesTheGroupAndOnlyItsImages) {
    // Every leaf carries language 1036, so the check at the end can tell that new icon images keep
    // the launcher's language.
    auto leaf = [](uint32_t type, uint32_t id, Bytes data) {
        ResourceLeaf l;
        l.type.id = type;
        l.name.id = id;
        l.language.id = 1036;
        l.data = std::move(data);
        return l;
    };
    // "G_ICON" names images 1 and 3; image 2 belongs to another group.
    Bytes group = {0, 0, 1, 0, 2, 0};
    for (uint16_t id : {1, 3}) {
        Bytes entry(14, 0);
        pe_fixture::Put16(entry, 12, id);
        group.insert(group.end(), entry.begin(), entry.end());
    }
    ResourceLeaf g = leaf(kTypeGroupIcon, 0, group);
    g.name.named = true;
    // The group is named in lower case, yet the replacement is expected under "G_ICON".
    g.name.name = u"g_icon";
    std::vector<ResourceLeaf> leaves = {leaf(kTypeIcon, 1, {'o'}), leaf(kTypeIcon, 2, {'k'}), leaf(kTypeIcon, 3, {'o'}),
                                        g, leaf(kTypeDialog, 1, {'d'})};
    // Three images of widths 16, 32 and 48, with 5, 6 and 7 bytes of 'A', 'B' and 'C', one more
    // than the two images the old group named.
    std::vector<IconImage> images(3);
    for (size_t i = 0; i < images.size(); ++i) {
        images[i].width = static_cast<uint8_t>(16 * (i + 1));
        images[i].data = Bytes(5 + i, static_cast<uint8_t>('A' + i));
    }
    std::string error;
    ASSERT_TRUE(ReplaceIconGroup(images, &leaves, &error)) << error;
    std::map<uint32_t, Bytes> icons;
    const ResourceLeaf* newGroup = nullptr;
    for (const ResourceLeaf& l : leaves) {
        if (l.type.id == kTypeIcon) {
            icons[l.name.id] = l.data;
            EXPECT_EQ(l.language.id, 1036u);
        }
        if (l.type.id == kTypeGroupIcon) {
            ASSERT_EQ(newGroup, nullptr) << "two icon groups";
            newGroup = &l;
        }
    }
    // Ids 1 and 3 are freed by the old group and taken by the first two images; id 2 still holds
    // 'k', so the third image takes 4, the lowest id still free.
    std::map<uint32_t, Bytes> wanted = {{1, images[0].data}, {2, {'k'}}, {3, images[1].data}, {4, images[2].data}};
    EXPECT_EQ(icons, wanted);
    ASSERT_NE(newGroup, nullptr);
    EXPECT_EQ(newGroup->name.name, u"G_ICON");
    // Header plus three entries: 6 + 14 * 3 = 48 bytes.
    ASSERT_EQ(newGroup->data.size(), 6u + 14 * 3);
    const uint16_t ids[] = {1, 3, 4};
    for (size_t i = 0; i < 3; ++i) {
        // Each entry's first byte is the image width, and bytes 8..11 its byte count.
        EXPECT_EQ(newGroup->data[6 + 14 * i], 16 * (i + 1));
        EXPECT_EQ(pe_fixture::Get32(newGroup->data, 6 + 14 * i + 8), images[i].data.size());
        EXPECT_EQ(newGroup->data[6 + 14 * i + 12] | newGroup->data[6 + 14 * i + 13] << 8, ids[i]);
    }
}

} // namespace
