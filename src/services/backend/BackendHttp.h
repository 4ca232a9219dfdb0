#pragma once

#include "platform/HttpClient.h"
#include "services/backend/BackendError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// What the auth server and the REST layer of the hosted backend share: the request headers,
// the mapping of failures to BackendError and the reading of JSON answers.
namespace BackendHttp {

// `base` + "/auth/v1" or "/rest/v1" + path, keeping a path the project address may have.
QUrl url(const QUrl& projectUrl, const QString& path);

// A request carrying the project's public key and `bearer` (an access token, or the public key
// when no user is signed in).
HttpRequest request(const QByteArray& method, const QUrl& url, const QString& apiKey, const QString& bearer);

// Sends and returns a 2xx answer; throws BackendError: Network without an answer, Server with
// the status, code and message of any other answer.
HttpResponse send(const HttpRequest& request);

// Reads the error code and message of either error form of the auth server (versioned:
// {"code": "...", "message"}; legacy: {"code": 403, "error_code", "msg"}), of its OAuth form
// ({"error", "error_description"}) and of the REST layer ({"code", "message", "details", "hint"}).
BackendError errorFromResponse(const HttpResponse& response);

// The answer's body as a JSON object or array; throws BackendError (Decoding).
QJsonObject jsonObject(const HttpResponse& response);
QJsonArray jsonArray(const HttpResponse& response);

}  // namespace BackendHttp
