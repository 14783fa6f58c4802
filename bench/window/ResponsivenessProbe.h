// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace vellora::bench {

// How well the window answers while something runs on its GUI thread. A precise timer of a few milliseconds
// fires on every turn of the event loop that comes around to it, and asks the watched widget to repaint; three
// figures come of that:
// - the gaps between two turns: the longest is the longest the window answers nothing (a click, a key);
// - the waits from a repaint asked for to its paint: what waits behind the work under way;
// - the gaps between two paints: the longest the widget shows nothing new.
// A wait can miss part of a stall (a request made only once the stall is over waits for nothing); the gaps
// between turns and between paints cannot.
class ResponsivenessProbe : public QObject
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ResponsivenessProbe(QWidget* watched, std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : m_watched(watched)
    {
        watched->installEventFilter(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(interval);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            if (m_lastTurn)
                m_turnGaps.push_back(millisecondsBetween(*m_lastTurn, now));
            m_lastTurn = now;
            if (m_asked)
                return;
            m_asked = now;
            m_watched->update();
        });
        m_timer.start();
    }
    ~ResponsivenessProbe() override { m_watched->removeEventFilter(this); }
    ResponsivenessProbe(const ResponsivenessProbe&) = delete;
    ResponsivenessProbe& operator=(const ResponsivenessProbe&) = delete;

    const std::vector<double>& waits() const { return m_waits; }
    const std::vector<double>& turnGaps() const { return m_turnGaps; }
    const std::vector<double>& paintGaps() const { return m_paintGaps; }

    static double longest(const std::vector<double>& values)
    {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Paint) {
            const Clock::time_point now = Clock::now();
            if (m_asked)
                m_waits.push_back(millisecondsBetween(*m_asked, now));
            if (m_lastPaint)
                m_paintGaps.push_back(millisecondsBetween(*m_lastPaint, now));
            m_lastPaint = now;
            m_asked.reset();
        }
        return false;
    }

private:
    static double millisecondsBetween(Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }

    QWidget* m_watched;
    QTimer m_timer;
    std::optional<Clock::time_point> m_asked;
    std::optional<Clock::time_point> m_lastTurn;
    std::optional<Clock::time_point> m_lastPaint;
    std::vector<double> m_waits;
    std::vector<double> m_turnGaps;
    std::vector<double> m_paintGaps;
};

} // namespace vellora::bench
