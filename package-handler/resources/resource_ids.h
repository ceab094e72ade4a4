// String and dialog ids of Tarvik's language modules; the strings of status
// codes are in status_codes.h.
#pragma once

#include "package-handler/resources/status_codes.h"

// Progress messages.
#define IDS_PACKAGING_SECTION 101
#define IDS_PACKAGING_FILE 102
#define IDS_INSTALLING_FILE 103

// Locked-files question and its details.
#define IDD_LOCKED_FILES 129
#define IDD_LOCKED_FILES_DETAILS 201
#define IDC_FILE_LIST 1000
#define IDC_QUESTION_TEXT 1001
#define IDC_DETAILS_BUTTON 201
#define IDC_DETAILS_PACKAGE 202

// Packaging progress window.
#define IDD_PACKAGING_PROGRESS 202
#define IDC_PACKAGING_BAR 203
#define IDC_PACKAGING_TEXT 204
