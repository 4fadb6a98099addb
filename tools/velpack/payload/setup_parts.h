// What a payload needs for its setup to install something, judged as the
// launcher judges it: an installation description (a name holding ".zep")
// whose data holds a non-empty "Install=" value, and the entry install.exe,
// the program the launcher then starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velpack {

// ".zep" anywhere in the name, letters folded.
bool IsDescriptionName(const std::string& cp1252);

// An "Install=" (letters folded) in data with a character behind it that is
// not a control: the value the launcher asks to confirm.
bool HoldsInstallValue(const std::vector<uint8_t>& data);

class SetupParts {
  public:
    // One entry, by the name the launcher reads (Windows-1252); describes:
    // a description holding an "Install=" value.
    void Add(const std::string& name, bool describes);
    // What is missing, each with what the setup will do instead.
    std::vector<std::string> Warnings() const;

  private:
    bool described_ = false;
    bool program_ = false;
    std::string preInstall_; // the last one, as the launcher keeps it
};

} // namespace velpack
