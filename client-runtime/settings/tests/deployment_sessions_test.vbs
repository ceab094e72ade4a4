' Lists, copies and exports stored sessions with Wexlor.DeploymentSessions.
' VBScript, because the enumeration's cookie is passed by reference.
'   cscript //nologo deployment_sessions_test.vbs <bin folder> <scratch folder>
Option Explicit
Dim shell, fso, tmp, product, root, sessions, cookie, name, names, calls, path, text, failure

Sub Check(condition, what)
  If Not condition And failure = "" Then failure = what
End Sub

Function RegReadOr(path, fallback)
  On Error Resume Next
  RegReadOr = shell.RegRead(path)
  If Err.Number <> 0 Then RegReadOr = fallback
  On Error GoTo 0
End Function

Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
tmp = WScript.Arguments(1)
product = "SessionsScript"
root = "HKCU\Software\Corvane\VOXL\" & product & "\DeploymentSession\"
failure = ""

shell.Run "reg delete ""HKCU\Software\Corvane\VOXL\" & product & """ /f", 0, True
shell.RegWrite root & "Alpha\ProductName", "Alpha Product", "REG_SZ"
shell.RegWrite root & "Alpha\InstallFlags", 9, "REG_DWORD"
shell.RegWrite root & "Alpha\EnsureObjectExists0", "Viewer*1.0", "REG_SZ"
shell.RegWrite root & "Alpha\Colour", "blue", "REG_SZ"
shell.RegWrite root & "Beta\ProductName", "Beta Product", "REG_SZ"
shell.RegWrite root & "Gamma\Kept", "yes", "REG_SZ"

Set sessions = CreateObject("Wexlor.DeploymentSessions")
cookie = CLng(0)
names = ""
For calls = 1 To 10
  name = sessions.GetNextDeploymentSessionID(product, cookie)
  If cookie = 0 Then Exit For
  names = names & name & ";"
Next
Check names = "Alpha;Beta;Gamma;", "enumeration gave " & names
cookie = CLng(7)
name = sessions.GetNextDeploymentSessionID(product, cookie)
Check cookie = 0 And name = "", "a cookie beyond the list ends the enumeration"

sessions.CopyDeploymentSession product, "Alpha", "Gamma"
Check RegReadOr(root & "Gamma\ProductName", "") = "Alpha Product", "copied ProductName"
Check RegReadOr(root & "Gamma\InstallFlags", 0) = 9, "copied InstallFlags"
Check RegReadOr(root & "Gamma\EnsureObjectExists0", "") = "Viewer*1.0", "copied ensure entry"
Check RegReadOr(root & "Gamma\Colour", "<missing>") = "<missing>", "free values stay behind"
Check RegReadOr(root & "Gamma\Kept", "") = "yes", "other values of the target stay"

path = tmp & "\alpha.fad"
If fso.FileExists(path) Then fso.DeleteFile path
sessions.WriteDeploymentSettingsToFile product, "Alpha", path
text = fso.OpenTextFile(path).ReadAll()
Check InStr(text, "ProductKey=" & product) > 0, "file names the product: " & text
Check InStr(text, "ProductName=Alpha Product") > 0, "file takes the stored name: " & text
Check InStr(text, "DeploymentSessionID=Alpha") > 0, "file names the session: " & text

shell.Run "reg delete ""HKCU\Software\Corvane\VOXL\" & product & """ /f", 0, True
If failure = "" Then
  WScript.Echo "SCRIPT PASSED"
Else
  WScript.Echo "FAILED: " & failure
End If
