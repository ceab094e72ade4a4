/*
 * Opens modules either as mapped resource data or as running code and hands the caller an owning
 * handle.
 */
#include "framework/library.h"

namespace fw {

UniqueLibrary LoadResourceLibrary(const std::string& path) {
  return UniqueLibrary(::LoadLibraryExA(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

UniqueLibrary LoadCodeLibrary(const std::string& path) {
  return UniqueLibrary(::LoadLibraryA(path.c_str()));
}

}  // namespace fw
