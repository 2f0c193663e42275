#pragma once
// The texts the view builds from the current entry: the status line, the window title and the
// time labels. Pure functions.

#include <QString>

#include <cstdint>

// "FLAC 96.0kHz 24bit  ": the format text, the rate with one decimal in kHz below 1,000,000 and
// in MHz from there, the sample size (seven blanks below 8 bits), two blanks. For the format
// texts "DFF" and "DSF" exactly, the rate is the word rate times the word size, in 1-bit samples.
QString StatusLineText(const QString& formatText, uint32_t sampleRate, int bitsPerSample);

// The application title, preceded by the entry's name and " - " while there is one, or by
// "[Loading 42%...] name - " while the track loads (percent 0 to 99; negative: not loading).
// Without an entry, "[Loading 42%...] " alone while something loads (paths being taken in).
QString WindowTitleText(const QString& appTitle, const QString& entryName, bool hasEntry,
                        int loadPercent, const QString& loadingWord);

// "m:ss" of elapsed seconds.
QString ElapsedText(int seconds);
// "%4d:%02d" of the total, or empty for 0.
QString TotalText(int seconds);
// The seek bar's tooltip, "m:ss".
QString SeekTipText(int seconds);
