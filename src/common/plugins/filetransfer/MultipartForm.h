#pragma once

#include <string>

#include <json/value.h>

// The multipart/form-data body of a file upload: the preamble (one part per form field, then the
// file part's header), the file's bytes unchanged, then the closing trailer.
namespace MultipartForm {

// 26 hyphens.
extern const std::string kBoundary;
// "Content-Type: multipart/form-data; boundary=" and the boundary.
extern const std::string kContentTypeHeader;
// CR LF, two hyphens, the boundary, two hyphens, CR LF: 34 bytes.
extern const std::string kTrailer;

// Fields come from the members of `params` in key order; null members are left out. Keys, names
// and values go in as they are.
std::string preamble(const Json::Value& params, const std::string& fileKey,
                     const std::string& fileName, const std::string& mimeType);

// A field value as the form sends it: strings unchanged, integers in decimal, booleans as
// "true"/"false", other numbers in their shortest exact decimal form, anything else empty.
std::string fieldText(const Json::Value& value);

}  // namespace MultipartForm
