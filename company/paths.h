#pragma once
// The company's folders as the ERP names them. Paths are kept in the ERP's Windows form
// ("C:\SIS\FIRMA1") so that the rules built on them (the root directory, "\Sis\KORVAN.INI",
// company directory + "\" + a file name) work as written; nativePath maps one to this machine's
// folder at the moment a file is touched.
//
// Program drive: on Windows the drive of the program's own folder; elsewhere the drive letter
// "C:", which the store maps to the folder named by KORVAN_DRIVE (default "/").
#include <QString>

#include <filesystem>

namespace korvan::company {

QString programDrive();
// The folder of the program's executable (native path; where ImportacaoXML.ini lives).
QString programFolder();
// The program folder's INI file, ImportacaoXML.ini (last XML file chosen).
QString programIniPath();

// Program drive + parameter 1. The ERP passes "\SIS\FIRMA1"; forward slashes are taken as
// backslashes, a missing leading backslash is supplied, and a parameter that already names a
// drive ("D:\SIS\FIRMA1") is used as it is.
QString companyDirectory(const QString& drive, const QString& param1);

// The company directory up to and including the backslash that begins its first "\FIRMA"
// (sought without regard to case); empty when there is none. C:\SIS\FIRMA1 gives C:\SIS\.
QString rootDirectory(const QString& companyDir);

// The ERP's system folder on the program drive: drive + "\Sis".
QString systemDirectory(const QString& drive);

// `dir` + "\" + `name`, without doubling a separator `dir` already ends with.
QString joinPath(const QString& dir, const QString& name);

// The native path of an ERP path (each existing component matched without regard to case).
std::filesystem::path nativePath(const QString& erpPath);

} // namespace korvan::company
