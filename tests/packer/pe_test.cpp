// The resource writer over small hand-made PE32 programs: resources kept and
// replaced, headers fixed, signatures dropped, malformed programs refused.
#include "tests/packer/pe_fixture.h"
#include "tools/velpack/pe/setup_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace velpack;
using namespace pe_fixture;

namespace {

const ResourceLeaf* Find(const std::vector<ResourceLeaf>& leaves, const std::u16string& type, uint32_t id) {
    for (const ResourceLeaf& l : leaves) {
        if (l.type.named && l.type.name == type && !l.name.named && l.name.id == id) {
            return &l;
        }
    }
    return nullptr;
}

void ExpectSoundHeaders(const Bytes& f) {
    size_t checksumAt = 0;
    std::string error;
    ASSERT_TRUE(PeChecksumOffset(f, &checksumAt, &error)) << error;
    EXPECT_EQ(Get32(f, checksumAt), PeChecksum(f, checksumAt));
    uint16_t n = static_cast<uint16_t>(f[kPe + 6] | f[kPe + 7] << 8);
    uint32_t imageEnd = 0;
    for (uint16_t i = 0; i < n; ++i) {
        size_t h = kSections + 40u * i;
        uint32_t va = Get32(f, h + 12);
        uint32_t vsize = Get32(f, h + 8);
        EXPECT_EQ(va % 0x1000, 0u);
        EXPECT_EQ(Get32(f, h + 20) % 0x200, 0u);
        if (std::memcmp(&f[h], ".rsrc\0\0\0", 8) == 0) {
            // A whole page, so that the loader can map the payload from the file.
            EXPECT_EQ(Get32(f, h + 20) % 0x1000, 0u);
        }
        EXPECT_LE(uint64_t{Get32(f, h + 20)} + Get32(f, h + 16), f.size());
        EXPECT_GE(va, imageEnd);
        imageEnd = (va + vsize + 0xFFF) / 0x1000 * 0x1000;
    }
    EXPECT_EQ(Get32(f, kOpt + 56), imageEnd);
}

TEST(Pe, AddsThePayloadToAProgramWithoutResources) {
    Bytes stub = MakeProgram(Fixture());
    Bytes payload(1000, 0xAB);
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(EmbedPayload(stub, payload, &out, &warnings, &error)) << error;
    EXPECT_TRUE(warnings.empty());
    ExpectSoundHeaders(out);
    EXPECT_EQ(out[kPe + 6], 2); // a section was added
    EXPECT_EQ(std::memcmp(&out[kSections + 40], ".rsrc\0\0\0", 8), 0);
    EXPECT_EQ(Get32(out, kDirResource), 0x2000u);
    Bytes found;
    ASSERT_TRUE(FindPayload(out, &found, &error)) << error;
    EXPECT_EQ(found, payload);
    std::vector<ResourceLeaf> leaves;
    ASSERT_TRUE(ReadResources(out, &leaves, &error));
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].language.id, 0u);
}

TEST(Pe, KeepsOtherResourcesAndReplacesAnEarlierPayload) {
    Fixture fx;
    fx.withResources = true;
    Bytes stub = MakeProgram(fx);
    std::vector<ResourceLeaf> before;
    std::string error;
    ASSERT_TRUE(ReadResources(stub, &before, &error)) << error;
    ASSERT_EQ(before.size(), 2u);
    Bytes old;
    ASSERT_TRUE(FindPayload(stub, &old, &error));
    EXPECT_EQ(old, Bytes({'o', 'l', 'd'}));

    Bytes out;
    std::vector<std::string> warnings;
    ASSERT_TRUE(EmbedPayload(stub, {1, 2, 3, 4}, &out, &warnings, &error)) << error;
    ExpectSoundHeaders(out);
    EXPECT_EQ(out[kPe + 6], 2); // the last section, resources alone: reused
    std::vector<ResourceLeaf> after;
    ASSERT_TRUE(ReadResources(out, &after, &error)) << error;
    ASSERT_EQ(after.size(), 2u);
    const ResourceLeaf* zed = Find(after, u"ZED", 7);
    ASSERT_NE(zed, nullptr);
    EXPECT_EQ(zed->data, Bytes({'z', 'z', 'z', 'z', 'z'}));
    EXPECT_EQ(zed->codePage, 1252u);
    const ResourceLeaf* payload = Find(after, u"EXE_DATA", 1);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->data, Bytes({1, 2, 3, 4}));
    EXPECT_EQ(payload->language.id, 1036u); // the stub's language is kept

    // Wrapping the result again replaces the payload once more, in place.
    Bytes again;
    ASSERT_TRUE(EmbedPayload(out, {9}, &again, &warnings, &error)) << error;
    ExpectSoundHeaders(again);
    EXPECT_EQ(again[kPe + 6], 2);
    Bytes found;
    ASSERT_TRUE(FindPayload(again, &found, &error));
    EXPECT_EQ(found, Bytes({9}));
}

TEST(Pe, MovesTheSymbolTableBehindTheNewResources) {
    Fixture fx;
    fx.withResources = true;
    Bytes stub = MakeProgram(fx);
    // Bytes behind the last section (a COFF symbol table) move behind the new
    // resources, and the header's pointer to them follows.
    size_t symbols = stub.size();
    Put32(stub, kPe + 4 + 8, static_cast<uint32_t>(symbols));
    stub.insert(stub.end(), 100, 0x77);
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(EmbedPayload(stub, Bytes(3000, 5), &out, &warnings, &error)) << error;
    ExpectSoundHeaders(out);
    EXPECT_EQ(out[kPe + 6], 2); // the resources were last: their section is reused
    uint32_t newRaw = Get32(out, kSections + 40 + 20);
    uint32_t newRawSize = Get32(out, kSections + 40 + 16);
    EXPECT_EQ(newRaw, 0x1000u); // the old section's 0x600, moved to a whole page
    EXPECT_GT(newRawSize, 3000u);
    EXPECT_EQ(Get32(out, kPe + 4 + 8), newRaw + newRawSize);
    ASSERT_EQ(out.size(), newRaw + newRawSize + 100u);
    EXPECT_EQ(Bytes(out.end() - 100, out.end()), Bytes(100, 0x77));
    std::vector<ResourceLeaf> after;
    ASSERT_TRUE(ReadResources(out, &after, &error)) << error;
    EXPECT_EQ(after.size(), 2u);
}

// The payload handed over in pieces of every parity gives the bytes of the
// payload handed over at once, checksum included, for every placement of the
// section (appended, reused, with bytes behind it, with a signature).
TEST(Pe, WrittenPieceByPieceLikeAtOnce) {
    Fixture plain;
    Fixture resources;
    resources.withResources = true;
    Fixture signedStub;
    signedStub.resources = LauncherResources();
    signedStub.signatureBytes = 0x48;
    Bytes withSymbols = MakeProgram(resources);
    Put32(withSymbols, kPe + 4 + 8, static_cast<uint32_t>(withSymbols.size()));
    withSymbols.insert(withSymbols.end(), 101, 0x77);
    const Bytes stubs[] = {MakeProgram(plain), MakeProgram(resources), withSymbols, MakeProgram(signedStub)};
    Bytes payload(70001);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 131 + i / 7);
    }
    for (const Bytes& stub : stubs) {
        SCOPED_TRACE(&stub - stubs);
        Bytes once;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(EmbedPayload(stub, payload, &once, &warnings, &error)) << error;
        ExpectSoundHeaders(once);

        Bytes pieces;
        SetupSink sink;
        sink.write = [&](const uint8_t* bytes, size_t size, std::string*) {
            pieces.insert(pieces.end(), bytes, bytes + size);
            return true;
        };
        sink.writeAt = [&](uint64_t at, const uint8_t* bytes, size_t size, std::string*) {
            EXPECT_LE(at + size, pieces.size());
            std::copy(bytes, bytes + size, pieces.begin() + static_cast<std::ptrdiff_t>(at));
            return true;
        };
        SetupWriter writer;
        ASSERT_TRUE(writer.Begin(stub, sink, &warnings, &error)) << error;
        size_t at = 0;
        for (size_t size = 1; at < payload.size(); size = size * 3 % 1001 + 1) {
            size = std::min(size, payload.size() - at);
            ASSERT_TRUE(writer.Add(&payload[at], size, &error)) << error;
            at += size;
        }
        ASSERT_TRUE(writer.Finish(&error)) << error;
        EXPECT_EQ(pieces, once);
    }
}

// Sections aligned on less than a page: the image is loaded whole, so the
// resources stay right behind the sections, at the file alignment.
TEST(Pe, SectionsAlignedOnLessThanAPageKeepTheirLayout) {
    Bytes stub = MakeProgram(Fixture());
    Put32(stub, kOpt + 32, 0x200); // section alignment
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(EmbedPayload(stub, {1, 2}, &out, &warnings, &error)) << error;
    EXPECT_EQ(Get32(out, kSections + 40 + 20), stub.size()); // raw pointer
    Bytes found;
    ASSERT_TRUE(FindPayload(out, &found, &error)) << error;
    EXPECT_EQ(found, Bytes({1, 2}));
}

TEST(Pe, DropsTheSignatureWithAWarning) {
    Fixture fx;
    fx.signatureBytes = 0x48;
    Bytes stub = MakeProgram(fx);
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(EmbedPayload(stub, {1}, &out, &warnings, &error)) << error;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "signature removed (sign the setup program again)");
    EXPECT_EQ(Get32(out, kDirSecurity), 0u);
    EXPECT_EQ(Get32(out, kDirSecurity + 4), 0u);
    for (size_t i = 0x600; i < out.size(); ++i) {
        ASSERT_NE(out[i], 0x5A) << "certificate bytes left at " << i;
    }
    ExpectSoundHeaders(out);
}

// A signature entry that points into the headers or a section is not a
// certificate table behind the program: the entry is cleared, no byte of the
// program is cut.
TEST(Pe, SignatureEntryInsideTheProgramCutsNothing) {
    for (bool withResources : {false, true}) {
        Fixture fx;
        fx.withResources = withResources;
        Bytes stub = MakeProgram(fx);
        const uint32_t starts[] = {0x10, 0x400};
        for (uint32_t at : starts) {
            SCOPED_TRACE(at);
            Bytes f = stub;
            Put32(f, kDirSecurity, at);
            Put32(f, kDirSecurity + 4, static_cast<uint32_t>(f.size()) - at);
            Bytes out;
            std::vector<std::string> warnings;
            std::string error;
            ASSERT_TRUE(EmbedPayload(f, {1, 2, 3}, &out, &warnings, &error)) << error;
            EXPECT_EQ(warnings.size(), 1u);
            EXPECT_EQ(Get32(out, kDirSecurity + 4), 0u);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 0x80), Bytes(f.begin(), f.begin() + 0x80));
            EXPECT_EQ(Bytes(out.begin() + 0x400, out.begin() + 0x410), Bytes(0x10, 0xC3));
            Bytes found;
            ASSERT_TRUE(FindPayload(out, &found, &error)) << error;
            EXPECT_EQ(found, Bytes({1, 2, 3}));
            ExpectSoundHeaders(out);
        }
    }
}

TEST(Pe, RefusesWhenNoHeaderSlotIsFree) {
    Fixture fx;
    fx.sizeOfHeaders = 0x200;
    Bytes stub = MakeProgram(fx);
    // Fill the headers so that no 40 free bytes remain behind the table.
    std::memset(&stub[kSections + 40], 0xCC, 0x200 - (kSections + 40));
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(EmbedPayload(stub, {1}, &out, &warnings, &error));
    EXPECT_EQ(error, "no room for another section header in the program's headers");
}

struct BadProgram {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
    const char* error;
};

TEST(Pe, RefusesMalformedPrograms) {
    Fixture fx;
    fx.withResources = true;
    const Bytes good = MakeProgram(fx);
    const BadProgram cases[] = {
        {"no MZ", 0, 'X', 1, "not a Windows program (no MZ header)"},
        {"PE header past the end", 0x3C, 0xFFFFFFF0u, 4, "not a PE program (no PE header)"},
        {"ROM image", kOpt, 0x107, 2, "not a PE32 (or PE32+) program"},
        {"optional header short", kPe + 20, 20, 2, "optional header is missing or cut short"},
        {"file alignment 3", kOpt + 36, 3, 4, "section or file alignment is not valid"},
        {"headers past the end", kOpt + 60, 0x100000, 4, "headers are larger than the file"},
        {"many sections", kPe + 6, 0xFFFF, 2, "section table runs past the end of the file"},
        {"directory outside", kDirResource, 0x90000, 4, "resource directory lies outside the file"},
        {"entries outside", 0x600 + 14, 0xFFFF, 2, "resource directory entries lie outside the file"},
        {"name outside", 0x600 + 0x10, 0x8000FFF0u, 4, "resource name lies outside the file"},
        {"data entry at level 1", 0x600 + 0x14, 0x20, 4, "resource tree is not three levels deep"},
        {"section past the end", kSections + 16, 0x10000, 4, "section data runs past the end of the file"},
        {"data outside", 0x600 + 0xC4, 0x7FFFFFFF, 4, "resource data lies outside the file"},
        {"loop to the root", 0x600 + 0x30 + 4, 0x80000000u, 4, "resource tree is not three levels deep"},
    };
    for (const BadProgram& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes f = good;
        if (k.width == 1) {
            f[k.offset] = static_cast<uint8_t>(k.value);
        } else if (k.width == 2) {
            Put16(f, k.offset, k.value);
        } else {
            Put32(f, k.offset, k.value);
        }
        Bytes out;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(EmbedPayload(f, {1}, &out, &warnings, &error));
        EXPECT_EQ(error, k.error);
        std::vector<ResourceLeaf> leaves;
        EXPECT_FALSE(ReadResources(f, &leaves, &error));
    }
}

// Directories shared by many entries make a tree of few bytes stand for one
// far larger: what the reader visits is bounded by what the section could
// hold were nothing shared.
struct SharedTree {
    const char* what;
    uint32_t types, names, languages;
    uint16_t chars;
    bool overlapping;
    const char* error;
};

TEST(Pe, RefusesSharedTreesLargerThanTheirSection) {
    const SharedTree cases[] = {
        {"65,536 leaves under two names of 65,535 characters", 256, 256, 1, 65535, false,
         "resource tree has more leaves than its section holds"},
        {"leaves sharing one data entry", 1, 1, 1000, 0, false, "resource tree has more leaves than its section holds"},
        {"entries into empty directories", 64, 64, 0, 0, false,
         "resource tree has more entries than its section holds"},
        {"names overlapping in one run", 64, 0, 0, 8192, true,
         "resource names take more bytes than their section holds"},
    };
    for (const SharedTree& k : cases) {
        SCOPED_TRACE(k.what);
        Fixture fx;
        fx.resourceSection = SharedSection(k.types, k.names, k.languages, k.chars, k.overlapping);
        const Bytes f = MakeProgram(fx);
        std::vector<ResourceLeaf> leaves;
        std::string error;
        EXPECT_FALSE(ReadResources(f, &leaves, &error));
        EXPECT_EQ(error, k.error);
        Bytes out;
        std::vector<std::string> warnings;
        EXPECT_FALSE(EmbedPayload(f, {1}, &out, &warnings, &error));
        EXPECT_EQ(error, k.error);
    }
}

// Within those bounds a shared tree reads as the tree it stands for, each
// name read once and held once by all the leaves that carry it.
TEST(Pe, SharedTreeWithinItsSectionIsRead) {
    Fixture fx;
    fx.resourceSection = SharedSection(2, 2, 1, 4);
    std::vector<ResourceLeaf> leaves;
    std::string error;
    ASSERT_TRUE(ReadResources(MakeProgram(fx), &leaves, &error)) << error;
    ASSERT_EQ(leaves.size(), 4u);
    for (const ResourceLeaf& l : leaves) {
        EXPECT_TRUE(l.type.named && l.type.name == u"TTTT");
        EXPECT_TRUE(l.name.named && l.name.name == u"NNNN");
        EXPECT_EQ(l.language.id, 1036u);
        EXPECT_EQ(l.data, Bytes({'r', 'e', 's'}));
        EXPECT_EQ(&l.type.name.Text(), &leaves[0].type.name.Text());
        EXPECT_EQ(&l.name.name.Text(), &leaves[0].name.name.Text());
    }
}

TEST(Pe, Pe32PlusProgramsOfTheTestBuildsToo) {
    Fixture fx;
    fx.plus = true;
    fx.withResources = true;
    fx.signatureBytes = 16;
    Bytes stub = MakeProgram(fx);
    Bytes out;
    std::vector<std::string> warnings;
    std::string error;
    // Setup programs are PE32: a PE32+ stub only when asked for.
    EXPECT_FALSE(EmbedPayload(stub, {7, 7}, &out, &warnings, &error));
    EXPECT_EQ(error, "is a 64-bit (PE32+) program; setup programs are 32-bit PE32 programs");
    ASSERT_TRUE(EmbedPayload(stub, {7, 7}, &out, &warnings, &error, true)) << error;
    EXPECT_EQ(warnings.size(), 1u);
    std::vector<ResourceLeaf> after;
    ASSERT_TRUE(ReadResources(out, &after, &error)) << error;
    EXPECT_EQ(after.size(), 2u);
    const ResourceLeaf* payload = Find(after, u"EXE_DATA", 1);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->data, Bytes({7, 7}));
    size_t checksumAt = 0;
    ASSERT_TRUE(PeChecksumOffset(out, &checksumAt, &error));
    EXPECT_EQ(checksumAt, kOpt + 64);
    EXPECT_EQ(Get32(out, checksumAt), PeChecksum(out, checksumAt));
    EXPECT_EQ(Get32(out, kDirSecurity + 16), 0u);
}

TEST(Pe, ProgramWithoutPayloadIsTold) {
    Bytes stub = MakeProgram(Fixture());
    Bytes found;
    std::string error;
    EXPECT_FALSE(FindPayload(stub, &found, &error));
    EXPECT_EQ(error, "program carries no EXE_DATA resource");
}

TEST(Pe, ChecksumOfAKnownBuffer) {
    // Words 0x0201 and 0x0403 (the field at 4..7 left out), plus the length 10.
    Bytes b = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(PeChecksum(b, 4), 0x0604u + 10u); // 0x10603 folded
    // A field at an odd offset: bytes 1..4 count as zero.
    EXPECT_EQ(PeChecksum(b, 1), 0xFF01u + 10u); // 0x0001 + 0xFF00 + 0xFFFF + 0xFFFF, folded
}

} // namespace
