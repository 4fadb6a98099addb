// The extraction in-process, where only a real machine's state can show the
// outcome: an elevated run's new tmp_vel and its access rule, and a disk
// that fills up while an entry is written.
#include "archive/archive.h"
#include "launcher/extract.h"
#include "launcher/temp_folder.h"
#include "support/log.h"
#include "test_entries.h"
#include "tests/log_capture.h"
#include "tests/test_data.h"
#include "win32_helpers.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Work(const char* name) {
    return vt::FreshFolder(vt::WinPath(VEL_TEST_WORK) + "\\extract-trust\\" + name);
}

// A folder's owner and access rule as the system reads them back: the
// owner's and each allowing entry's well-known group (or "?") with its rights
// and inheritance, and whether the rule is protected from its parent's.
std::string SecurityText(const std::string& path) {
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), wanted, nullptr, 0, &size);
    std::vector<char> descriptor(size ? size : 1);
    if (!GetFileSecurityA(path.c_str(), wanted, descriptor.data(), size, &size))
        return "<unreadable: " + std::to_string(GetLastError()) + ">";
    auto group = [](PSID sid) -> std::string {
        if (IsWellKnownSid(sid, WinLocalSystemSid))
            return "SYSTEM";
        if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            return "administrators";
        if (IsWellKnownSid(sid, WinBuiltinUsersSid))
            return "users";
        return "?";
    };
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor.data(), &control, &revision);
    std::string out = "owner " + (owner ? group(owner) : "none") + ((control & SE_DACL_PROTECTED) ? ", protected" : "");
    BOOL present = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted);
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char rights[32];
        std::snprintf(rights, sizeof rights, " 0x%lx %x", allowed->Mask, allowed->Header.AceFlags);
        out += "; " + group(&allowed->SidStart) + rights;
    }
    return out;
}

// 1 when this system keeps the access rule a folder is made with (Wine 8
// keeps none on its files: it always answers the user and SYSTEM).
bool KeepsAccessRules(const std::string& probe) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:P(A;;FA;;;BU)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    RemoveDirectoryA(probe.c_str());
    const bool made = CreateDirectoryA(probe.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made && SecurityText(probe) == "owner administrators, protected; users 0x1f01ff 0";
}

} // namespace

// Elevated, the programs started must find nothing beside them that an
// unelevated program of the session put there or can still add: tmp_vel is
// made anew, owned by the administrators, writable by them and SYSTEM only;
// what the clearing leaves alone is kept, moved aside with the old folder.
TEST(ExtractElevated, TmpVelIsMadeAnewWithARuleOfItsOwn) {
    if (!vt::Elevated())
        GTEST_SKIP() << "this process has no elevated token";
    const std::string temp = Work("renew");
    const std::string tmpVel = temp + "\\tmp_vel";
    vt::MakeFolders(tmpVel + "\\sub");
    ASSERT_TRUE(vt::WriteFileBytes(tmpVel + "\\sub\\inner.txt", "kept"));
    ASSERT_TRUE(vt::WriteFileBytes(tmpVel + "\\.keep", "kept too"));
    ASSERT_TRUE(vt::WriteFileBytes(tmpVel + "\\old.dll", "cleared"));
    vt::TempPath scope(temp);
    CaptureChannel channel69(kLogPayload);
    std::string payload = BuildPayload({Entry("setup.zep", "Install=X"), Entry("install.exe", "MZ")});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    char folder[256];
    ExtractFailure failure;
    ASSERT_EQ(ExtractPayload(folder, sizeof folder, archive, &failure), 1) << failure.text;
    EXPECT_EQ(vt::ListNames(tmpVel), (std::vector<std::string>{"install.exe", "setup.zep"}));
    const std::vector<std::string> aside = vt::NamesStartingWith(temp, "tmp_vel.");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vt::ListNames(temp + "\\" + aside[0]), (std::vector<std::string>{".keep", "sub"}));
    EXPECT_EQ(channel69.texts,
              std::vector<std::string>{"Dossier " + tmpVel + " d\xE9plac\xE9 vers " + temp + "\\" + aside[0]});
    // Owner: the administrators; the rule protected from the temporary
    // folder's own; full access for SYSTEM and the administrators, reading
    // and running for users; folders and files made inside take it too.
    if (!KeepsAccessRules(temp + "\\probe"))
        GTEST_SKIP() << "this system keeps no access rule on its files (Wine): the rule cannot be read back";
    EXPECT_EQ(SecurityText(tmpVel),
              "owner administrators, protected; SYSTEM 0x1f01ff 3; administrators 0x1f01ff 3; users 0x1200a9 3");
}

// A disk that fills up during an entry: the system's own reason, not a
// short write taken for a success; the partial file is removed. Runs where
// full_disk.sh could mount a small file system (it names its folder).
TEST(ExtractFullDisk, TheSystemsReasonIsGiven) {
    const char* small = std::getenv("VEL_FULL_DISK");
    if (!small || !*small)
        GTEST_SKIP() << "no small file system (tests/launcher/full_disk.sh mounts one)";
    const std::string temp = vt::WinPath(small);
    vt::TempPath scope(temp);
    const test_data::Bytes noise = test_data::Random(3 << 20, 777);
    std::string payload =
        BuildPayload({Entry("setup.zep", "Install=X"), Entry("big.bin", std::string(noise.begin(), noise.end())),
                      Entry("install.exe", "MZ")});
    CtArchive archive(payload.data(), static_cast<int32_t>(payload.size()));
    CaptureChannel channel69(kLogPayload);
    char folder[256];
    ExtractFailure failure;
    EXPECT_EQ(ExtractPayload(folder, sizeof folder, archive, &failure), 1);
    const std::string text = "Le fichier big.bin n'a pas pu \xEAtre \xE9"
                             "crit : " +
                             vt::SystemText(ERROR_DISK_FULL);
    EXPECT_EQ(failure.failed, 1);
    EXPECT_EQ(std::string(failure.text), text);
    ASSERT_FALSE(channel69.texts.empty());
    EXPECT_EQ(channel69.texts.back(), text);
    EXPECT_EQ(vt::ListNames(temp + "\\tmp_vel"), std::vector<std::string>{"setup.zep"});
}
