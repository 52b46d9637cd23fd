// The parts of authentication the server's own files and the tests reach
// beyond the entry points in server.h: the expected secret of a user and
// each step of the exchanges (stored SCRAM verifiers are read by
// f_sv_scram_parse of the roles layer).
#pragma once

#include "value/runtime.h"

namespace pg_library {

rt::Value f_sv_user_password(const rt::Value& state, const rt::Value& user);
bool f_sv_password_matches(const rt::Value& session, const rt::Value& secret, const rt::Value& password);
bool f_sv_password_expired(const rt::Value& state, const rt::Value& user);
rt::Value f_sv_password_ok(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_auth_failed(const rt::Value& state, const rt::Value& session);
rt::Value f_sv_md5_response(const rt::Value& state, const rt::Value& session, const rt::Value& body);
rt::Value f_sv_scram_message(const rt::Value& state, const rt::Value& session, const rt::Value& body);
rt::Value f_sv_scram_first(const rt::Value& state, const rt::Value& session, const rt::Value& message);
rt::Value f_sv_scram_final(const rt::Value& state, const rt::Value& session, const rt::Value& message);
rt::Value f_sv_scram_secret(const rt::Value& state, const rt::Value& session, const rt::Value& user);

}  // namespace pg_library
