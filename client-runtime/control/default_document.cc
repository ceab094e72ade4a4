/*
 * Ties the extension to the ProgID, the ProgID to its class and icon, and the MIME type back to
 * the extension, all as registry keys. The first failed write ends the run with its HRESULT, and
 * the keys written before it stay.
 */
#include "client-runtime/control/default_document.h"

#include "framework/com_server.h"
#include "framework/hresult.h"

namespace wexlor {

HRESULT RegisterDefaultDocument(const std::string& module_path) {
  const std::string prog_id = kDefaultDocumentProgId;
  PROPAGATE_HR(fw::WriteKey(kDefaultDocumentExtension, "", prog_id));
  PROPAGATE_HR(fw::WriteKey(kDefaultDocumentExtension, "Content Type", kDefaultDocumentContentType));
  PROPAGATE_HR(fw::WriteKey(prog_id, "", "Ferroview Active Document"));
  PROPAGATE_HR(fw::WriteKey(prog_id, "Content Type", kDefaultDocumentContentType));
  PROPAGATE_HR(fw::WriteKey(prog_id + "\\CLSID", "", fw::GuidText(kDefaultDocumentClsid)));
  PROPAGATE_HR(fw::WriteKey(prog_id + "\\DefaultIcon", "", module_path + ",1"));
  PROPAGATE_HR(fw::WriteKey(prog_id + "\\DocObject", "", ""));
  return fw::WriteKey(std::string("MIME\\Database\\Content Type\\") + kDefaultDocumentContentType,
                      "Extension", kDefaultDocumentExtension);
}

}  // namespace wexlor
