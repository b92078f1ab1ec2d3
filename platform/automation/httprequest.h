#pragma once
#include "automationerror.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qel::automation {

// A synchronous HTTP/1.1 request over libcurl: Open, optional credentials,
// Send, then the final response's status, reason phrase and decoded text.
// Every failure throws Error. The proxy comes from http_proxy, https_proxy
// and no_proxy; proxy credentials only from setCredentials(..., Proxy).
class HttpRequest {
public:
    enum CredentialTarget { Server = 0, Proxy = 1 };

    // Limits of one Send. The time-outs can be shortened for tests by
    // QELCOM_HTTP_TIMEOUT_MS, which caps all three.
    static constexpr int kConnectTimeoutMs = 60000;
    static constexpr int kStallTimeoutMs = 30000;
    static constexpr int kTotalTimeoutMs = 120000;
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;

    // Error numbers (HRESULTs of the WinHTTP error codes).
    static constexpr int32_t kErrTimeout = win32Error(12002);
    static constexpr int32_t kErrInternal = win32Error(12004);
    static constexpr int32_t kErrInvalidUrl = win32Error(12005);
    static constexpr int32_t kErrUnrecognizedScheme = win32Error(12006);
    static constexpr int32_t kErrNameNotResolved = win32Error(12007);
    static constexpr int32_t kErrCannotConnect = win32Error(12029);
    static constexpr int32_t kErrConnectionError = win32Error(12030);
    static constexpr int32_t kErrBeforeOpen = win32Error(12100);
    static constexpr int32_t kErrBeforeSend = win32Error(12101);
    static constexpr int32_t kErrInvalidServerResponse = win32Error(12152);
    static constexpr int32_t kErrRedirectFailed = win32Error(12156);
    static constexpr int32_t kErrSecureFailure = win32Error(12175);
    static constexpr int32_t kErrResponseTooLarge = win32Error(12184);
    static constexpr int32_t kErrInvalidArg = static_cast<int32_t>(0x80070057u);

    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Starts a new request; forgets the previous response and credentials.
    // async is accepted but the request always runs synchronously in Send.
    void open(const QString& method, const QString& url, bool async = false,
              const QString& user = {}, const QString& password = {});
    void setCredentials(const QString& user, const QString& password, int target);
    void send();

    int status() const;
    QString statusText() const;
    QString responseText() const;
    QByteArray responseBody() const;

    // Text of a body: by the charset of contentType, else a byte-order mark,
    // else the XML declaration's encoding, else UTF-8.
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);

private:
    void requireResponse() const;

    QByteArray m_method;
    QByteArray m_url;
    bool m_opened = false;
    QByteArray m_serverUser, m_serverPassword;
    bool m_serverCredentials = false;
    QByteArray m_proxyUser, m_proxyPassword;
    bool m_proxyCredentials = false;

    bool m_haveResponse = false;
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_contentType;
    QByteArray m_body;
};

}  // namespace qel::automation
