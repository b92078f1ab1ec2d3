#pragma once
// The texts the speech benchmarks speak: a fixed 1,000-word text of
// sentences, and longer ones made of it.

#include <QString>
#include <QStringList>

inline QString thousandWords() {
    const QStringList words =
        QStringLiteral(
            "the clock in the hall rings every hour and the bells answer from the tower while "
            "operators check the schedule of alarms for each zone of the building before noon")
            .split(u' ');
    QStringList out;
    for (int i = 0; i < 1000; ++i) {
        out << words[i % words.size()];
        if (i % 12 == 11) out.last() += QLatin1Char('.');
    }
    return out.join(u' ');
}

// The 1,000 words over and over, cut at characters.
inline QString longText(int characters) {
    QString text;
    const QString sentence = thousandWords();
    while (text.size() < characters) text += sentence + QLatin1Char(' ');
    return text.left(characters);
}
