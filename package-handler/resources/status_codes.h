// Tarvik's status codes, what StatusCode tells a sink and what a packager's
// error carries, in order of number. Each is also the id of the string that
// describes it ("%s": the package or file named, unless noted). Every status
// text of an unpack run is built by fw::StatusText.
#pragma once

// Packaging: the output cannot be created; a package that cannot be mapped,
// or a write the output refused; a file of the package that cannot be opened
// or packed; a listed file that cannot be opened ("%s": the file, the
// manifest).
#define IDS_OUTPUT_NOT_CREATED 5001
#define IDS_NO_VIEW 5002
#define IDS_NOT_OPENED 5003
#define IDS_FILE_TO_ADD_NOT_OPENED 5004

// Installing: a folder that cannot be created, a module that cannot be
// registered, a format version this installer cannot read.
#define IDS_DIRECTORY_NOT_CREATED 5005
#define IDS_NOT_REGISTERED 5006
#define IDS_BAD_VERSION 5007

// The run's progress messages, in the same range but no status codes.
#define IDS_RUN_STARTING 5008
#define IDS_OPENING_PACKAGE 5009
#define IDS_RUN_FINISHED 5010
#define IDS_UNPACKING 5011
#define IDS_TEST_UNPACKING 5012

// Packages refused or stopped: an entry name outside the destination, a
// damaged package, a file that cannot be written, a destination reached
// through a link, a destination that is not plain.
#define IDS_UNSAFE_ENTRY_NAME 5013
#define IDS_PACKAGE_DAMAGED 5014
#define IDS_FILE_NOT_WRITTEN 5015
#define IDS_LINK_REFUSED 5016
#define IDS_UNSAFE_DESTINATION 5017

// The detail line of a status text ("%s": the system's description); the
// string fw::StatusText appends.
#define IDS_SYSTEM_TEXT 6000

#ifdef __cplusplus
#include "framework/status_text.h"
static_assert(IDS_SYSTEM_TEXT == fw::kStatusDetailString,
              "the detail line is the one fw::StatusText appends");
#endif
