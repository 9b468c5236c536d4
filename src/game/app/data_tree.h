// Which folder the game runs on. A data tree is a folder that holds the loose
// settings file or either archive ("settings.ini", "DUVU.MFS", "KVT.MFS", in any
// letter case). Without data= or VANTREL_DATA_DIR the game runs on the folder it
// starts in when that is a data tree, else on the tree installed beside the
// program (<prefix>/share/vantrel for <prefix>/bin/vantrel).
#pragma once

#include <string>

// 1 when the folder holds a data tree.
int DATATREE_isDataTree(const char* folder);

// The installed data tree for a program in this folder: "<folder>/../share/vantrel"
// as a canonical path, or "" when that is no data tree.
std::string DATATREE_installedTree(const char* programFolder);

// What the refusal says about a folder that is not a data tree.
constexpr const char* DATATREE_WHAT_IS_MISSING = "it holds no settings.ini, DUVU.MFS or KVT.MFS";
