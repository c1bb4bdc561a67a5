// The authenticator binding address: the "otpauth://totp/" address an
// authenticator app scans from the binding page's QR code (or that
// veltrane-cli prints), with the labels the page shows.
//
// No shared state: any thread may call these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Width limits of the two labels of the address.
inline constexpr size_t kOtpAccountLabelLimit = 45;
inline constexpr size_t kOtpCustomerLabelLimit = 36;
// The issuer's first part.
inline constexpr const char* kOtpIssuer = "DADODIRIV";

// The label width rule: each character weighs 1 ("0"-"9", "A"-"Z",
// "a"-"z"), 3 (any other code from 1 to 254) or 9 (anything else). When
// the running sum reaches `limit` at a character that is not the last, the
// label is the text up to and including it followed by "..."; a text that
// ends there or earlier is kept whole. Cuts fall between code points.
std::string ShortenOtpLabel(std::string_view text, size_t limit);

// Percent-escapes every byte of the UTF-8 text except "A"-"Z", "a"-"z",
// "0"-"9", "-", ".", "_" and "~" (upper-case hexadecimal), so that a label
// is one path segment or one query value of the address whatever it holds.
std::string OtpUrlEscape(std::string_view text);

// The customer label: a customer ID text of digits only as it is, anything
// else shortened (limit 36) and escaped.
std::string OtpCustomerLabel(std::string_view customerIdText);

// "otpauth://totp/<account>?secret=<secret>&issuer=DADODIRIV_<customer>"
// with the account name shortened (limit 45) and escaped, the secret
// escaped and the customer label.
std::string BuildOtpAuthAddress(std::string_view accountName, std::string_view secret,
                                std::string_view customerIdText);

// The modules of the address's QR symbol (qrcodegen: the text's UTF-8
// bytes in automatically chosen segments, error correction MEDIUM raised
// when the data still fits, versions 1 to 40, automatic mask); size 0 when
// the text does not fit a version 40 symbol.
struct OtpQrSymbol {
    int size = 0;
    std::vector<bool> dark;  // row by row
    bool at(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
};
OtpQrSymbol EncodeOtpQrSymbol(const std::string& text);

}  // namespace vt
