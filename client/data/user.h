#pragma once

#include <QString>

// User types of the log-on answer and the user table.
enum UserTypeCode : int {
    utOnbekend = 0,
    utKweker = 1,
    utGroothandel = 2,
    utLogistiek = 3,
    utKoper = 4,
    utMedewerker = 5,
    utVeilmeester = 6,
};

// The logged-on account and the grower acted for. For an ordinary grower both are the same; agents and
// staff switch `UserID` to the grower they work for.
class TUser {
public:
    int Level = 0;
    QString Name;
    QString Initials;
    int UserType = utOnbekend;
    int UserID = 0; // acting user: key of all grower-filtered data
    QString TelNr;
    QString Address;
    QString Email;
    bool CanAccept = false;
    bool ShowAverageBidPrice = false;
    int LoginLevel = 0;  // never changed after log-on
    int LoginUserID = 0; // never changed after log-on
    QString DeliveryAddress;
    QString DeliveryLocation;
    QString DeliveryPostCode;
    QString DeliveryTelNumber;
    int AccountType = 0;
    int LoginAccountType = 0;
    QString Location;
    bool BlindVeilen = false;
    bool Intermediair = false;

    // The user as the log-on answer creates it: both numbers from "UserID", name and initials upper-cased,
    // level and log-on level from "UserLevel", then level 4 -> 2 and 3 -> 1, and a KOPER whose log-on
    // level is 3 or 4 becomes a KWEKER. `intermediair` comes from spGetUserDetails.
    static TUser fromLogon(int userId, const QString &name, const QString &initials, int userType, int level,
                           bool intermediair);
};

// True when the logged-on account may act for other growers: a commission agent, logistics or auctioneer
// account (LoginAccountType 1, 3, 5 or 6).
bool IsCommissionair(const TUser &user);
// The text of the acting user's AccountType ("Kweker", "Koper commissionair", ...), "?" for others.
QString AccountTypeText(const TUser &user);
QString AccountTypeText(int accountType);
