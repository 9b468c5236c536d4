/*
 * Tells whether a folder can serve as the game's data by scanning its entries for one of three
 * file names, and puts the tree installed beside the program to the same test.
 */
#include "game/app/data_tree.h"

#include "game/app/app_init.h"
#include "platform/ascii_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

int DATATREE_isDataTree(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return 0;
    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    // The game finds its files in any letter case, so the tree may spell them so too.
    int found = 0;
    while (const dirent* entry = readdir(dir)) {
        for (const char* name : {"settings.ini", APP_FIRST_ARCHIVE, APP_SECOND_ARCHIVE}) {
            if (!PLATFORM_equalsIgnoringCase(entry->d_name, name)) continue;
            struct stat st;
            const std::string path = std::string(folder) + "/" + entry->d_name;
            // stat follows symbolic links, so a link to a regular file counts, while a folder with
            // one of these names does not.
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found = 1;
        }
        if (found) break;
    }
    closedir(dir);
    return found;
}

std::string DATATREE_installedTree(const char* programFolder) {
    if (programFolder == nullptr || programFolder[0] == '\0') return {};
    const std::string candidate = std::string(programFolder) + "/../share/vantrel";
    // Null when the path does not resolve; otherwise a malloc'd buffer, copied before it is freed.
    char* real = realpath(candidate.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string tree(real);
    std::free(real);
    return DATATREE_isDataTree(tree.c_str()) ? tree : std::string();
}
