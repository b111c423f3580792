// gif_check FILE...: decodes each GIF whole with giflib and prints its frame
// count; exits 1 when one does not decode or has no frame. For the shell checks.
#include <gif_lib.h>

#include <cstdio>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int err = 0;
        GifFileType* g = DGifOpenFileName(argv[i], &err);
        const bool ok = g && DGifSlurp(g) == GIF_OK && g->ImageCount > 0;
        if (ok)
            std::printf("%s: %d frames\n", argv[i], g->ImageCount);
        else
            std::printf("%s: does not decode: %s\n", argv[i], GifErrorString(g ? g->Error : err));
        if (g)
            DGifCloseFile(g, &err);
        status |= ok ? 0 : 1;
    }
    return argc > 1 ? status : 2;
}
