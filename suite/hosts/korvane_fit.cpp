// Command-line fitter host.
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane_fit <project-dir>\n");
        return 2;
    }
    std::filesystem::path dir(argv[1]);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "korvane_fit: no project directory %s\n", argv[1]);
        return 2;
    }
    std::printf("korvane_fit: project %s\n", dir.string().c_str());
    return 0;
}
