/*
 * Builds the session's TUser from log-on values. Both IDs get the account ID; later code may
 * replace UserID while LoginUserID stays. Name and initials are upper-cased, the working Level is
 * mapped from the log-on level, and a utKoper logging on at level 3 or 4 becomes a utKweker.
 */
#include "server/user.h"

TUser TUser::fromLogon(int userId, const QString &name, const QString &initials, int userType, int level,
                       bool intermediair)
{
    TUser user;
    user.UserID = userId;
    user.LoginUserID = userId;
    user.Name = name.toUpper();
    user.Initials = initials.toUpper();
    user.UserType = userType;
    user.LoginLevel = level;
    user.Intermediair = intermediair;
    // Levels 3 and 4 work as levels 1 and 2; the log-on level keeps the account's own.
    if (level == 4)
        user.Level = 2;
    else if (level == 3)
        user.Level = 1;
    else
        user.Level = level;
    if (user.UserType == utKoper && (user.LoginLevel == 3 || user.LoginLevel == 4))
        user.UserType = utKweker;
    return user;
}
