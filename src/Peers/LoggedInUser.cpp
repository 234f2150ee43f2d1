/*
 * Keeps one user record and copies it out on request.
 */
#include "LoggedInUser.h"

namespace UserLogical {

LoggedInUser::LoggedInUser(const UserInfo& info) : m_info(info) {}

void LoggedInUser::GetUserInfo(UserInfo& info) { info = m_info; }

}  // namespace UserLogical
