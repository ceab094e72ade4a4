// Resources of Wexlor.dll itself (not of its language modules).
#pragma once

#define IDI_WEXLOR 175
#define IDB_TOOLBOX 106
// The banner's 16 x 16 icon.
#define IDI_BANNER 203
