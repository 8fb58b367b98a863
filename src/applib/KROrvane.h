// Stand-in for the application library's Orvane class: facts about one
// Orvane (one APP_Orvane row, named by its id). The Orvane's locale is the
// current client property "Orvane Locale" (a decimal number) of the Orvane's
// own client (APP_Orvane.clientId). One object per caller; no lock.
#pragma once

class KROrvane {
public:
    static constexpr const char* kLocaleProperty = "Orvane Locale";

    explicit KROrvane(unsigned long orvaneId) : m_orvaneId(orvaneId) {}
    virtual ~KROrvane() = default;

    // 0 with localeId set to the Orvane's locale (0 when none is recorded);
    // 100 when the Orvane has no row; otherwise the database layer's code.
    // localeId is written only on 0. tran is a DBtran* and may be null.
    int getOrvaneLocale(unsigned long& localeId, void* tran);

    unsigned long getOrvaneId() const { return m_orvaneId; }

private:
    unsigned long m_orvaneId;
};
