#include "host/video/video_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>

namespace koopwind {
namespace {

namespace fs = std::filesystem;

// The program's own folder, from the kernel (never from argv[0], the working
// folder or the environment, which whoever starts it chooses).
fs::path program_folder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return fs::path(std::string(buf, std::size_t(n))).parent_path();
}

struct video_module {
    video_codec_open* open = nullptr;
    std::string missing;  // why there is none
};

// The module beside the program (the build folder), or else in
// ../lib/games/koopwind/ from its folder (where Debian keeps a game's own
// libraries), which from games/ and from bin/ is the same place. Opened
// once, with every symbol bound at once, so that a library it needs that is
// missing is said now, before anything is shown.
video_module load_module()
{
    video_module m;
    const fs::path folder = program_folder();
    const fs::path installed = (folder / ".." / "lib" / "games" / "koopwind" / video_module_file).lexically_normal();
    fs::path found;
    for (const fs::path& p : {folder / video_module_file, installed}) {
        std::error_code ec;
        if (!folder.empty() && fs::is_regular_file(p, ec)) {
            found = p;
            break;
        }
    }
    if (found.empty()) {
        m.missing = "its video module " + installed.string() + " is not there";
        return m;
    }
    void* handle = ::dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A file that is no library (empty, cut short) or one whose libraries
        // are missing: the system's reason, without the name said already.
        const char* said = ::dlerror();
        std::string why = said ? said : "";
        if (why.rfind(found.string() + ": ", 0) == 0)
            why.erase(0, found.string().size() + 2);
        m.missing = "its video module " + found.string() + " is broken: it cannot be loaded (" +
                    (why.empty() ? "unknown error" : why) + ")";
        return m;
    }
    m.open = reinterpret_cast<video_codec_open*>(::dlsym(handle, video_module_entry));
    if (!m.open)
        m.missing = "its video module " + found.string() + " is broken: it is not koopwind's";
    return m;
}

const video_module& module()
{
    static const video_module m = load_module();
    return m;
}

} // namespace

const std::string& video_missing() { return module().missing; }

std::unique_ptr<video_codec> open_video_codec(const video_codec_settings& settings, std::string& why)
{
    if (!video_missing().empty()) {
        why = video_missing();
        return nullptr;
    }
    int error = 0;
    char text[512] = {};
    std::unique_ptr<video_codec> codec(module().open(video_codec_abi, settings, &error, text, sizeof text));
    if (!codec)
        why = text;
    return codec;
}

} // namespace koopwind
