/*
 * Builds the session's user from the log-on answer and turns account-type numbers into text. The
 * acting user starts as the log-on user, so UserID and LoginUserID hold the same number until a
 * grower switch.
 */
#include "data/user.h"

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
    // A buyer who logs on at level 3 or 4 works as a grower: utKoper (4) with level 3 ends as
    // utKweker (1), with Level 1 and LoginLevel 3.
    if (user.UserType == utKoper && (user.LoginLevel == 3 || user.LoginLevel == 4))
        user.UserType = utKweker;
    return user;
}

bool IsCommissionair(const TUser &user)
{
    // Reads the log-on's account type rather than AccountType, so the answer stays the same after
    // switching to another grower.
    switch (user.LoginAccountType) {
    case 1:
    case 3:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

QString AccountTypeText(int accountType)
{
    switch (accountType) {
    case 0:
        return QStringLiteral("Koper");
    case 1:
        return QStringLiteral("Koper commissionair");
    case 2:
        return QStringLiteral("Koper & kweker");
    case 3:
        return QStringLiteral("Koper commissionair & kweker");
    case 4:
        return QStringLiteral("Kweker");
    case 5:
        return QStringLiteral("Logistiek");
    case 6:
        return QStringLiteral("Veilmeester");
    case 7:
        return QStringLiteral("Administratie (beheer)");
    default:
        return QStringLiteral("?");
    }
}

QString AccountTypeText(const TUser &user)
{
    return AccountTypeText(user.AccountType);
}
