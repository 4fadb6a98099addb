// What both platforms' files share.
#include "tools/velpack/io/files.h"

namespace velpack {

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    ReplacingFile file;
    return file.Open(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

} // namespace velpack
