// The share of a request that falls in a pay period: its dates weighted by the employee's
// scheduled hours (paid holidays weighing nothing), else by the counted days, and whether the
// period holds the request's last weighted date. Reads only.
#pragma once

#include <map>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timeoff {

// The part of request `req` that falls in the period `ps`..`pe`, to four places, and whether the
// period holds the request's last weighted date.
struct Portion {
    double part = 0.0;
    bool last = false;
};
Portion portion(const db::Row& company, const db::Row& req, dates::Date ps, dates::Date pe,
                db::Connection* conn = nullptr, const db::Row* emp = nullptr);

// The weights of the dates `s`..`e` by the employee's scheduled hours, paid holidays weighing
// nothing; empty when no date is a workday.
std::map<dates::Date, double> portion_weights(db::Connection* conn, const db::Row& company,
                                              const db::Row& emp, dates::Date s, dates::Date e);

} // namespace tw::timeoff
