/*
 * Turns the settings compiled into a trainer into the text it shows: the list for --version, two
 * paragraphs for --help, and two notes for trouble with column files. The functions share no
 * state; each builds a string from the BuildSettings passed in and leaves the printing to its
 * caller. A size equal to kAutoSize takes its own branch, worded as taken from the data, and a
 * note with no fixed size to explain is empty.
 */
#include "help.h"

#include <charconv>

#include "dataset.h"

namespace {

// The shortest text that reads back as value.
std::string Shortest(double value) {
  // to_chars writes no terminating zero, so the string is bounded by the returned ptr. The
  // shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so 32
  // leave room.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string SettingLine(const char* name, const std::string& value) {
  std::string line = "  ";
  line += name;
  // resize pads a short line but would also cut a long one: a name of more than 22 characters
  // loses its end. The longest in use, "starting hidden bias", reaches 22 with the indent and
  // keeps two spaces before its value.
  line.resize(24, ' ');
  return line + value + "\n";
}

}  // namespace

std::string TrainerBuildSettings(const BuildSettings& settings, const std::string& extraLines) {
  const auto size = [](int value) { return value == kAutoSize ? std::string("auto") : std::to_string(value); };
  return "Built with:\n" + SettingLine("samples", size(settings.samples)) +
         SettingLine("inputs", size(settings.inputs)) + SettingLine("outputs", size(settings.outputs)) +
         SettingLine("hidden units", std::to_string(settings.hiddenUnits)) +
         SettingLine("iterations", std::to_string(settings.iterations)) + SettingLine("mu", Shortest(settings.mu)) +
         SettingLine("error scale", Shortest(settings.errorScale)) +
         SettingLine("weight step divisor", Shortest(settings.weightStepDivisor)) +
         SettingLine("bias step divisor", Shortest(settings.biasStepDivisor)) +
         SettingLine("starting hidden bias", Shortest(settings.hiddenBiasStart)) +
         SettingLine("start", settings.start == StartRule::Random ? "random" : "diagonal") +
         SettingLine("seed", std::to_string(settings.seed)) +
         SettingLine("step", settings.step == StepRule::Rprop ? "rprop" : "normalised") + extraLines;
}

namespace {

// The column files of one kind ('i' or 'o') that a build reads.
std::string ColumnFiles(char kind, int count) {
  // With kind 'o', a count of 1 gives "o1.txt alone", 2 gives "o1.txt and o2.txt", and 5 gives
  // "o1.txt to o5.txt".
  const std::string first = std::string(1, kind) + "1.txt";
  if (count == kAutoSize) return first + ", " + kind + "2.txt, ... up to the first number without a file";
  if (count == 1) return first + " alone";
  if (count == 2) return first + " and " + kind + "2.txt";
  return first + " to " + kind + std::to_string(count) + ".txt";
}

// "-DNETTRAIN_" or "-DNETTRAIN_FIXED_", before a setting's name.
std::string SettingPrefix(const char* program) {
  // Made a std::string so that == compares characters; two const char pointers would compare
  // addresses. Any name but nettrain_fixed gets the shorter prefix.
  return std::string(program) == "nettrain_fixed" ? "-DNETTRAIN_FIXED_" : "-DNETTRAIN_";
}

}  // namespace

std::string FixedColumnsNote(const BuildSettings& settings, const char* program) {
  const bool inputs = settings.inputs != kAutoSize, outputs = settings.outputs != kAutoSize;
  if (!inputs && !outputs) return "";
  const std::string prefix = SettingPrefix(program);
  std::string files, options, what;
  // With 2 inputs and 1 output fixed for nettrain, files becomes "i1.txt and i2.txt and o1.txt
  // alone", options "-DNETTRAIN_INPUTS=auto -DNETTRAIN_OUTPUTS=auto" and what "the inputs and
  // targets".
  if (inputs) {
    files = ColumnFiles('i', settings.inputs);
    options = prefix + "INPUTS=auto";
    what = "the inputs";
  }
  if (outputs) {
    files += (inputs ? " and " : "") + ColumnFiles('o', settings.outputs);
    options += (inputs ? " " : "") + prefix + "OUTPUTS=auto";
    what += inputs ? " and targets" : "the targets";
  }
  return " (this build reads " + files + "; built with " + options + " it takes " + what +
         " from the data directory, see docs/own-data.md)";
}

std::string FixedSamplesNote(const BuildSettings& settings, const char* program) {
  if (settings.samples == kAutoSize) return "";
  return "this build reads " + std::to_string(settings.samples) + " values of every column file; built with " +
         SettingPrefix(program) + "SAMPLES=auto it takes the number of samples from the data, see docs/own-data.md";
}

std::string TrainerSizesHelp(const BuildSettings& settings) {
  const auto files = ColumnFiles;
  std::string text = "This build reads ";
  text += settings.samples == kAutoSize ? "as many samples as the column files hold (all must hold\nthe same count)"
                                        : std::to_string(settings.samples) + " samples from each column file";
  text += ";\ninputs: " + files('i', settings.inputs) + ";\ntargets: " + files('o', settings.outputs) + ".\n";
  if (settings.samples == kAutoSize || settings.inputs == kAutoSize || settings.outputs == kAutoSize)
    text += "Sizes marked auto in --version are taken from the data directory at each run.\n";
  return text;
}

std::string TrainerRulesHelp(const BuildSettings& settings) {
  const bool random = settings.start == StartRule::Random, rprop = settings.step == StepRule::Rprop;
  std::string text = "The weights start ";
  text += random ? "at random (seed " + std::to_string(settings.seed) + ", uniform by the layer's width)"
                 : "at 0.2 where row and column match, 0 elsewhere";
  text += ";\neach iteration moves ";
  text += rprop ? "every parameter by a step size of its own (iRprop-)"
                : "every matrix by mu over its largest gradient magnitude";
  text += ".\n";
  // One rule away from the defaults is enough for the first text: the reference results need both
  // the diagonal start and the normalised step.
  if (random || rprop)
    text +=
        "The bundled sample's reference results come from a build with\n"
        "NETTRAIN_START=diagonal and NETTRAIN_STEP=normalised, the defaults of a\n"
        "source build.\n";
  else
    text +=
        "NETTRAIN_START=random and NETTRAIN_STEP=rprop build a random start and iRprop-,\n"
        "which fit most data of your own better.\n";
  return text;
}
