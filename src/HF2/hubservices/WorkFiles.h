// The program's own work files in the working directory: "bConfig.cfg" (a generated configuration
// block) and "bMergeFile.bin" (a firmware image with its merged configuration area). What an
// operation writes there it also holds in memory, and its later steps take it from there, never
// from the file: the file is only the user's copy. A file the user named as an input of the
// operation under way is never written over or removed; the work then stays in memory alone.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// The files the user named for one operation, for its time. Operations nest (a serial block inside
// an SPI programming): the files of every open one count, and what the run held is forgotten when
// the outermost one ends.
class UserInputFiles {
public:
    explicit UserInputFiles(std::initializer_list<const char*> paths);
    ~UserInputFiles();
    UserInputFiles(const UserInputFiles&) = delete;
    UserInputFiles& operator=(const UserInputFiles&) = delete;

private:
    size_t before_;
};

// Whether path names a file the user named for an operation under way (the same file by its full
// path, as the system compares names: case aside, "/" as "\").
bool IsUserInputFile(const char* path);

// Holds bytes as the content of the work file path for the outermost operation under way (outside
// any, nothing is held).
void HoldWorkFile(const char* path, std::span<const uint8_t> bytes);
// The bytes the operation under way holds as path; null when it holds none under that name.
const std::vector<uint8_t>* HeldWorkFile(const char* path);

enum class WorkFileWrite { Written, KeptInMemory, Failed };
// Holds bytes as path and writes the file, unless it is a file the user named (KeptInMemory).
WorkFileWrite WriteWorkFile(const char* path, std::span<const uint8_t> bytes);
// Removes the work file path, unless it is a file the user named.
void RemoveWorkFile(const char* path);
