#pragma once

#include "common/windowcontext.h"
#include "toolkit/notification.h"

#include <QDateTime>
#include <QString>
#include <memory>

class TUser;

// What the shell offers the windows of a subsystem beside the data module: the acting user, switching the
// acting grower with a reload of its data, and opening another window by its menu name.
class TShellContext : public TWindowContext {
    Q_OBJECT
public:
    using TWindowContext::TWindowContext;

    // The user the windows work for: the log-on's, or the grower a staff member or agent switched to.
    virtual TUser *user() const = 0;
    // The slot of the acting user, for the pickers that replace it.
    virtual std::unique_ptr<TUser> &userSlot() = 0;
    // The number of box types the grower may use (box relations loaded at log-on).
    virtual int fustCount() const = 0;
    // Reopens the grower-filtered data sets for `user`'s acting grower; throws on a failed step.
    virtual void LoadGrowerData(TUser *user) = 0;
    // Opens the window that the menu knows under `name` (for instance "OpenInsertSupply"); false when
    // there is none or the user may not open it.
    virtual bool OpenWindow(const QString &name) = 0;
    // What a cultivar in one size fetched on its last sale days.
    virtual void ShowLastPriceCultivarSize(int cultivarId, int sizeId) = 0;

    // The sale day as the trading windows follow it: 2 while the server is in trading mode, else 0, and
    // the end of the running trading period in local time, each with its notification.
    int TradeState = 0;
    QDateTime TradingEndTime;
    Notification<> OnTradeStateChange;
    Notification<> OnTradingEndChange;
};
