/*
 * Holds the default English and Chinese texts for each result code orchsim replies with.
 * builtinErrorTexts builds the list once, as a function-local static, and returns a reference that
 * stays valid for the rest of the program. A scenario's own errorTexts are layered over this list
 * elsewhere.
 */
#include "tools/orchsim/error_codes.h"

namespace vt::orchsim {

const std::vector<ErrorTextSpec>& builtinErrorTexts()
{
    // Built on the first call only, and C++ makes that first initialisation thread-safe. The
    // entries are not in numeric order (1021 follows 1032), so a lookup must search by code, not
    // by position. The last field is true only for kClientVersionLow.
    static const std::vector<ErrorTextSpec> texts{
        {kBadRequest, "The request is not valid", "请求无效", false},
        {kTokenInvalid, "The token is invalid, please login again", "令牌无效，请重新登录", false},
        {kNotFound, "Not found", "未找到", false},
        {kPasswordRuleBroken, "The password does not meet the rules", "密码不符合规则", false},
        {kBadCredentials, "Incorrect user name or password", "用户名或密码错误", false},
        {kCustomerUnknown, "The customer ID does not exist", "客户ID不存在", false},
        {kMethodNotOffered, "This sign-in method is not enabled for the customer", "该客户未启用此登录方式", false},
        {kStaleCredential, "The credential has expired, please try again", "凭据已过期，请重试", false},
        {kCredentialUnreadable, "The credential cannot be read", "无法读取凭据", false},
        {kApprovalRefused, "The login request was refused", "登录请求被拒绝", false},
        {kApprovalUnknown, "The login request is unknown or has expired", "登录请求不存在或已过期", false},
        {kClientVersionLow, "The client version is too low, please upgrade", "客户端版本过低，请升级", true},
        {kSecondFactorUnknown, "The verification request is unknown or has expired", "验证请求不存在或已过期", false},
        {kOldPasswordWrong, "The old password is incorrect", "旧密码错误", false},
        {kCaptchaWrong, "The picture code is incorrect", "图形验证码错误", false},
        {kAuthorizationCodeInvalid, "The authorization code is invalid or has expired", "授权码无效或已过期", false},
        {kCodeVerifierWrong, "The code verifier does not match the code challenge", "代码验证器与代码质询不匹配", false},
        {kIdentityProviderUnknown, "The identity provider is not configured for the customer", "该客户未配置此身份提供方", false},
        {kCaptchaRequired, "Please enter the picture code", "请输入图形验证码", false},
        {kResetExpired, "The password reset has expired, please start again", "密码重置已过期，请重新开始", false},
        {kCodeWrong, "The verification code is incorrect", "验证码错误", false},
        {kOtpCodeWrong, "The authenticator code is incorrect or has expired", "身份验证器验证码错误或已过期", false},
        {kRecoveryCodeWrong, "The recovery code is incorrect or has been used", "恢复码错误或已使用", false},
        {kAccountLocked, "The account is locked", "账号已锁定", false},
        {kNotImplemented, "This request is not supported by the simulator", "模拟器不支持此请求", false},
    };
    // Callers get a const reference, so the list is never copied and never changed after it is
    // built.
    return texts;
}

} // namespace vt::orchsim
