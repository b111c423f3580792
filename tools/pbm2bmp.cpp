// Turns the show's pictures, plain PBM files in the screen frame, into C++
// constants of type BMPTabType in the device's display-memory layout. Run by the
// build; a malformed picture stops it with a message naming the file and the fault.
//
//   pbm2bmp OUTPUT.cpp NAME=FILE.pbm ...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct bad_picture : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the next token of a PBM header: a run of non-space characters, with
// comments from '#' to the end of a line skipped.
std::string header_token(std::istream& in)
{
    std::string tok;
    int c;
    while ((c = in.get()) != EOF) {
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n') {
            }
            continue;
        }
        if (std::isspace(c)) {
            if (!tok.empty())
                break;
            continue;
        }
        tok += char(c);
    }
    return tok;
}

int header_number(std::istream& in, const char* what)
{
    const std::string tok = header_token(in);
    if (tok.empty() || tok.find_first_not_of("0123456789") != std::string::npos)
        throw bad_picture(std::string("the ") + what + " is not a number" +
                          (tok.empty() ? "" : ": '" + tok + "'"));
    return std::stoi(tok);
}

// The picture's 128 x 64 pixels, row by row from the top, 1 = black.
std::vector<int> read_plain_pbm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw bad_picture("cannot be opened");
    if (header_token(in) != "P1")
        throw bad_picture("is not a plain PBM file (it must begin with P1)");
    const int width = header_number(in, "width");
    const int height = header_number(in, "height");
    if (width != 128 || height != 64)
        throw bad_picture("is " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels; the LCD is 128 x 64");
    std::vector<int> pixels;
    int c, line = 1;
    while ((c = in.get()) != EOF) {
        if (c == '\n')
            line++;
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n') {
            }
            line++;
            continue;
        }
        if (std::isspace(c))
            continue;
        if (c != '0' && c != '1')
            throw bad_picture("has '" + std::string(1, char(c)) + "' where a pixel (0 or 1) belongs, on line " +
                              std::to_string(line));
        if (pixels.size() == 128 * 64)
            throw bad_picture("has more than 128 x 64 pixels");
        pixels.push_back(c - '0');
    }
    if (pixels.size() != 128 * 64)
        throw bad_picture("ends after " + std::to_string(pixels.size()) + " of its 8192 pixels");
    return pixels;
}

// Screen pixel (x, y) is bit 7 - (x mod 8) of byte 1023 - 64 * (x div 8) - y.
std::vector<unsigned> to_device_layout(const std::vector<int>& pixels)
{
    std::vector<unsigned> bytes(1024, 0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++)
            if (pixels[std::size_t(y * 128 + x)])
                bytes[std::size_t(1023 - 64 * (x / 8) - y)] |= 1u << (7 - x % 8);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pbm2bmp OUTPUT.cpp NAME=FILE.pbm ...\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by the build from the PBM files in pictures/ (tools/pbm2bmp.cpp).\n"
           "// Edit the pictures, not this file.\n"
           "#include \"pictures/pictures.h\"\n";
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "pbm2bmp: '%s' is not NAME=FILE.pbm\n", arg.c_str());
            return 2;
        }
        const std::string name = arg.substr(0, eq), path = arg.substr(eq + 1);
        std::vector<unsigned> bytes;
        try {
            bytes = to_device_layout(read_plain_pbm(path));
        } catch (const bad_picture& e) {
            std::fprintf(stderr, "%s: error: the picture %s %s\n", path.c_str(), name.c_str(), e.what());
            return 1;
        }
        out << "\nconst BMPTabType " << name << " = {";
        for (std::size_t b = 0; b < bytes.size(); b++)
            out << (b % 16 ? " " : "\n    ") << "0x" << std::hex << (bytes[b] < 16 ? "0" : "") << bytes[b]
                << std::dec << ",";
        out << "\n};\n";
    }
    std::ofstream file(argv[1]);
    file << out.str();
    if (!file) {
        std::fprintf(stderr, "pbm2bmp: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
