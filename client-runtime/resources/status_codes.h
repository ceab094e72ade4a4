// Wexlor's status codes, what StatusCode tells a page and a sink, in order of
// number. Each is also the id of the string that describes it ("%s" arguments
// as noted); strings that report a code of their own are listed with it.
// Every status text is built by fw::StatusText.
#pragma once

// A server that did not deliver ("%s": the URL).
#define IDS_HTTP_NOT_OK 5002
// Also reported with IDS_HTTP_REDIRECTED: a redirect that the socket route
// does not follow ("%s": the URL, the target of the redirect).
#define IDS_HTTP_REDIRECTED 160

// Lookup errors ("%s": the object).
#define IDS_OBJECT_NOT_IN_PACKAGE 5003
#define IDS_OBJECT_SECTION_MISSING 5004

// A reply that ended before all of its data arrived ("%s": the URL).
#define IDS_DOWNLOAD_INCOMPLETE 5020
// A downloaded package whose SHA-256 is not the pinned one ("%s": the
// package, the pinned digest, the digest of the bytes received).
#define IDS_PACKAGE_PIN_MISMATCH 5021
// A package or file name that would place the download outside its folder
// ("%s": the name).
#define IDS_UNSAFE_FILE_NAME 5022
// The package handler could not be created ("%s": the package).
#define IDS_PACKAGE_HANDLER_MISSING 5023

// Outcomes that are checked, not assumed.
// A package the package handler failed on ("%s": the package, the error).
#define IDS_PACKAGE_NOT_INSTALLED 5024
// A waited-for installation that ended without success ("%s": the object).
#define IDS_INSTALL_NOT_COMPLETED 5025
// No installer could be created ("%s": the object).
#define IDS_INSTALLER_NOT_STARTED 5026
// An installation after which the object's records do not show the required
// version ("%s": the object, its package).
#define IDS_OBJECT_NOT_RECORDED 5027
// No installation folder, so nothing is written ("%s": the object).
#define IDS_NO_INSTALL_FOLDER 5028
// An object whose dependencies are more than one walk takes ("%s": the
// object, the limit).
#define IDS_TOO_MANY_DEPENDENCIES 5029

// Bounds of a transfer. A body larger than its limit ("%s": the URL, the
// limit in bytes); a download stopped to keep the free-space reserve ("%s":
// the URL, the target file); a server that sent nothing for the time limit
// ("%s": the URL).
#define IDS_DOWNLOAD_TOO_LARGE 5035
#define IDS_FREE_SPACE_RESERVED 5036
#define IDS_SERVER_STOPPED_ANSWERING 5037

// A transfer whose server's certificate does not check out, or that wants
// credentials nobody gave ("%s": the server, then the URL).
#define IDS_CERTIFICATE_UNTRUSTED 5040
#define IDS_CERTIFICATE_OTHER_NAME 5041
#define IDS_CERTIFICATE_OUT_OF_DATE 5042
#define IDS_CERTIFICATE_REVOKED 5043
#define IDS_CREDENTIALS_REFUSED 5044

// Assemblies refused while deployment keys are listed ("%s": the assembly's
// file name, then as noted).
#define IDS_ASSEMBLY_SIGNATURE_MISSING 5050
#define IDS_ASSEMBLY_SIGNATURE_MALFORMED 5051
// "%s": the assembly, the key the signature names.
#define IDS_ASSEMBLY_KEY_NOT_LISTED 5052
#define IDS_ASSEMBLY_SIGNATURE_MISMATCH 5053
// "%s": the assembly, its version, the version of the signed copy here.
#define IDS_ASSEMBLY_OLDER 5054
// Status code 5054 too ("%s": the assembly, the package without a pin).
#define IDS_ASSEMBLY_PACKAGE_UNPINNED 190
// Status code 5054 too: a signature fetched on its own ("%s": its file name).
#define IDS_SIGNATURE_ONLY_WITH_ASSEMBLY 191

// Codes that are the system's or WinInet's error: a target file that cannot
// be written ("%s": the file); a server that WinInet cannot reach ("%s": the
// server, the URL, the reason).
#define IDS_TARGET_NOT_WRITABLE 122
#define IDS_SERVER_UNREACHABLE 170

// The detail line of a status text ("%s": the error's description); the
// string fw::StatusText appends.
#define IDS_ERROR_DETAIL 6000

#ifdef __cplusplus
#include "framework/status_text.h"
static_assert(IDS_ERROR_DETAIL == fw::kStatusDetailString,
              "the detail line is the one fw::StatusText appends");
#endif
