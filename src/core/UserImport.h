#pragma once
// A branch takes its users (names, password hashes, rights) from the head office
// and raises its first document number to the one the head office assigned it.

class Prompt;
class TDataForm;
class TDataForm2;

// Returns true when the users were received.
bool ImportUsersFromHq(TDataForm2 &dm, TDataForm &hq, Prompt &prompt);
