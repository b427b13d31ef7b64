#include "client_session.h"

#include "app/network/connection_handshake.h"

namespace palimo::app {

ClientSession::ClientSession(QSslSocket *s) : socket(s) {}

ClientSession::~ClientSession() = default;

} // namespace palimo::app
