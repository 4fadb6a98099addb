// Writes the seed corpora of the packer's fuzz targets (run by hand, output
// committed): make_packer_corpus FUZZ_CORPUS_DIR
#include "tests/packer/pe_fixture.h"
#include "tools/velpack/payload/container_writer.h"
#include "tools/velpack/pe/setup_writer.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the corpus root, is accepted; anything else prints the usage line and
    // exits with status 2.
    if (argc != 2) {
        std::cerr << "usage: make_packer_corpus FUZZ_CORPUS_DIR\n";
        return 2;
    }
    std::string root = argv[1];
    using pe_fixture::Fixture;
    Fixture plain;
    Fixture resources;
    resources.withResources = true;
    Fixture signedStub;
    // A 24-byte certificate table is appended at the program's end and named by its security
    // directory.
    signedStub.signatureBytes = 24;
    Save(root + "/pe_resource/plain.exe", pe_fixture::MakeProgram(plain));
    Save(root + "/pe_resource/resources.exe", pe_fixture::MakeProgram(resources));
    Save(root + "/pe_resource/signed.exe", pe_fixture::MakeProgram(signedStub));
    std::vector<uint8_t> wrapped;
    std::vector<std::string> warnings;
    std::string error;
    // The resource-carrying program is wrapped around a three-byte payload, so the PE harness also
    // gets a program that already holds one.
    velpack::EmbedPayload(pe_fixture::MakeProgram(resources), {1, 2, 3}, &wrapped, &warnings, &error);
    Save(root + "/pe_resource/wrapped.exe", wrapped);
    // 65,536 leaves through shared directories, all carrying two names of
    // 65,535 characters: read leaf by leaf it cost gigabytes.
    Fixture crowded;
    // 256 types, each leading to one directory of 256 names, each leading to one language, give
    // 256 × 256 = 65,536 leaves; each name is stored only once, 2 + 2 × 65,535 = 131,072 bytes.
    crowded.resourceSection = pe_fixture::SharedSection(256, 256, 1, 65535);
    Save(root + "/pe_resource/crowded-names.exe", pe_fixture::MakeProgram(crowded));

    // The entries are a text repeated six times so it compresses, a five-byte binary, and one left
    // with no data.
    std::vector<velpack::PackEntry> entries(3);
    entries[0].name = "setup.zep";
    std::string text = "[Setup]\r\nInstall=Produit\r\n";
    for (int i = 0; i < 6; ++i) {
        entries[0].data.insert(entries[0].data.end(), text.begin(), text.end());
    }
    // A fixed file time keeps the seeds the same from run to run.
    entries[0].fileTime = 0x01D9000012345678ull;
    entries[1].name = "AutoInst_1.exe";
    entries[1].data = {'M', 'Z', 0, 0, 0xFF};
    entries[2].name = "empty";
    // Four seeds, one for each pairing of inverted or plain and stored or packed, e.g.
    // "inverted-stored".
    for (bool invert : {false, true}) {
        for (bool store : {false, true}) {
            velpack::PackOptions options;
            options.invert = invert;
            options.store = store;
            velpack::Bytes container;
            velpack::BuildContainer(entries, options, &container, &error);
            Save(root + "/pack_container/" + (invert ? "inverted" : "plain") + (store ? "-stored" : "-packed"),
                 container);
        }
    }
    velpack::Bytes empty;
    // A container with no entries at all is kept as its own seed.
    velpack::BuildContainer({}, velpack::PackOptions(), &empty, &error);
    Save(root + "/pack_container/empty", empty);
    return 0;
}
