# Lists what Windows starts at sign-in, as CSV on standard output (Windows PowerShell 5.1).
#
# A header line, then one record per entry, every field quoted:
#   "StartupType","Name","Command","Location","Enabled","Publisher","Identity","NameBase64",
#   "LocationBase64","IdentityBase64"
#   Registry  a value of a Run key of the user, of the machine, or of the machine's 32-bit
#             view; Location is the key ("HKCU\..." or "HKLM\..."), Name the value's name,
#             Command its raw data; Identity "Registry|<key>|<value name>".
#   Folder    a file directly inside the user's or all users' Startup folder; Name is the file
#             name, Location its full path, Command a shortcut's target and arguments (the path
#             itself for other files); Identity "Folder|<path>".
#   Store     the startup task of a packaged app; Location is its SystemAppData key, Identity
#             "Store|<package family name>|<task id>".
# Enabled is "True" or "False" (the StartupApproved value: an odd first byte is disabled).
# NameBase64, LocationBase64 and IdentityBase64 repeat Name, Location and Identity as Base64 of
# their UTF-16LE code units: a value or file name may hold a lone surrogate, which the UTF-8
# output turns into U+FFFD, and an action on that text would reach another entry, or none.
# Exit code 0 on success, 1 when a source could not be read; a partial list is never printed,
# since entries missing from it would read as removed.

[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
$ErrorActionPreference = 'Stop'

$approvedRoot = 'Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved'
$appModelRoot = 'Software\Classes\Local Settings\Software\Microsoft\Windows\CurrentVersion\AppModel\SystemAppData'

$rows = New-Object System.Collections.Generic.List[object]
$seen = New-Object 'System.Collections.Generic.HashSet[string]'
$script:shell = $null

# The 64-bit view, also from a 32-bit PowerShell, so the machine's Run key and its WOW6432Node
# form are read once each.
function Open-Hive([string]$hive) {
    if ($hive -eq 'HKLM') {
        $which = [Microsoft.Win32.RegistryHive]::LocalMachine
    } else {
        $which = [Microsoft.Win32.RegistryHive]::CurrentUser
    }
    return [Microsoft.Win32.RegistryKey]::OpenBaseKey($which, [Microsoft.Win32.RegistryView]::Registry64)
}

function Get-ApprovedState($base, [string]$approvedKey, [string]$valueName) {
    $key = $base.OpenSubKey("$approvedRoot\$approvedKey")
    if ($null -eq $key) { return $true }
    try {
        $data = $key.GetValue($valueName, $null)
        if ($data -is [byte[]] -and $data.Length -gt 0) { return (($data[0] -band 1) -eq 0) }
        return $true
    } finally {
        $key.Close()
    }
}

function Get-ExecutablePath([string]$command) {
    $text = [Environment]::ExpandEnvironmentVariables($command).Trim()
    if ($text.StartsWith('"')) {
        $end = $text.IndexOf('"', 1)
        if ($end -gt 1) { return $text.Substring(1, $end - 1) }
        return ''
    }
    $match = [regex]::Match($text, '^(.*?\.(exe|com|bat|cmd|scr|lnk))(\s|$)', 'IgnoreCase')
    if ($match.Success) { return $match.Groups[1].Value }
    $blank = $text.IndexOf(' ')
    if ($blank -gt 0) { return $text.Substring(0, $blank) }
    return $text
}

function Get-Publisher([string]$command) {
    try {
        $path = Get-ExecutablePath $command
        if ([string]::IsNullOrEmpty($path)) { return '' }
        if (-not [System.IO.Path]::IsPathRooted($path)) {
            $path = [System.IO.Path]::Combine([Environment]::SystemDirectory, $path)
        }
        if (-not [System.IO.File]::Exists($path)) { return '' }
        $company = [System.Diagnostics.FileVersionInfo]::GetVersionInfo($path).CompanyName
        if ($company) { return $company.Trim() }
    } catch {
        # A file that cannot be read simply has no publisher.
    }
    return ''
}

function Get-ShortcutCommand([string]$path) {
    try {
        if ($null -eq $script:shell) { $script:shell = New-Object -ComObject WScript.Shell }
        $link = $script:shell.CreateShortcut($path)
        $target = [string]$link.TargetPath
        if ([string]::IsNullOrEmpty($target)) { return $path }
        if ($target.Contains(' ')) { $target = '"' + $target + '"' }
        $arguments = [string]$link.Arguments
        if ($arguments) { return "$target $arguments" }
        return $target
    } catch {
        return $path
    }
}

# Every code unit as it is: [Text.Encoding]::Unicode.GetBytes would replace a lone surrogate
# by U+FFFD, as the console's UTF-8 does.
function ConvertTo-Utf16Base64([string]$text) {
    $units = $text.ToCharArray()
    $bytes = [byte[]]::new($units.Length * 2)
    [Buffer]::BlockCopy($units, 0, $bytes, 0, $bytes.Length)
    return [Convert]::ToBase64String($bytes)
}

function Add-Entry([string]$type, [string]$name, [string]$command, [string]$location, [bool]$enabled,
                   [string]$publisher, [string]$identity) {
    if (-not $seen.Add($identity)) { return }
    $rows.Add([pscustomobject][ordered]@{
            StartupType = $type
            Name        = $name
            Command     = $command
            Location    = $location
            Enabled     = $(if ($enabled) { 'True' } else { 'False' })
            Publisher   = $publisher
            Identity    = $identity
            NameBase64     = ConvertTo-Utf16Base64 $name
            LocationBase64 = ConvertTo-Utf16Base64 $location
            IdentityBase64 = ConvertTo-Utf16Base64 $identity
        })
}

function Read-RunKeys {
    $runKeys = @(
        @{ Hive = 'HKCU'; Path = 'Software\Microsoft\Windows\CurrentVersion\Run'; Approved = 'Run' },
        @{ Hive = 'HKLM'; Path = 'SOFTWARE\Microsoft\Windows\CurrentVersion\Run'; Approved = 'Run' },
        @{ Hive = 'HKLM'; Path = 'SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run'; Approved = 'Run32' }
    )
    foreach ($run in $runKeys) {
        $base = Open-Hive $run.Hive
        try {
            $key = $base.OpenSubKey($run.Path)
            if ($null -eq $key) { continue }
            try {
                $location = $run.Hive + '\' + $run.Path
                foreach ($valueName in $key.GetValueNames()) {
                    $command = [string]$key.GetValue($valueName, '', 'DoNotExpandEnvironmentNames')
                    $enabled = Get-ApprovedState $base $run.Approved $valueName
                    Add-Entry 'Registry' $valueName $command $location $enabled (Get-Publisher $command) `
                        "Registry|$location|$valueName"
                }
            } finally {
                $key.Close()
            }
        } finally {
            $base.Close()
        }
    }
}

function Read-StartupFolders {
    $folders = @(
        @{ Path = [Environment]::GetFolderPath('Startup'); Hive = 'HKCU' },
        @{ Path = [Environment]::GetFolderPath('CommonStartup'); Hive = 'HKLM' }
    )
    foreach ($folder in $folders) {
        if ([string]::IsNullOrEmpty($folder.Path) -or -not [System.IO.Directory]::Exists($folder.Path)) { continue }
        $base = Open-Hive $folder.Hive
        try {
            foreach ($file in [System.IO.Directory]::GetFiles($folder.Path)) {
                $fileName = [System.IO.Path]::GetFileName($file)
                if ($fileName -ieq 'desktop.ini') { continue }
                if ($fileName.EndsWith('.lnk', [StringComparison]::OrdinalIgnoreCase)) {
                    $command = Get-ShortcutCommand $file
                } else {
                    $command = $file
                }
                $enabled = Get-ApprovedState $base 'StartupFolder' $fileName
                Add-Entry 'Folder' $fileName $command $file $enabled (Get-Publisher $command) "Folder|$file"
            }
        } finally {
            $base.Close()
        }
    }
}

function Get-PackagePublisher($package, $manifest) {
    $display = [string]$manifest.Package.Properties.PublisherDisplayName
    if ($display -and -not $display.StartsWith('ms-resource:')) { return $display }
    $match = [regex]::Match([string]$package.Publisher, '(?:^|,\s*)(?:O|CN)=("[^"]*"|[^,]*)')
    if ($match.Success) { return $match.Groups[1].Value.Trim('"') }
    return ''
}

function Read-StoreStartupTasks {
    # Machines without packaged apps have no such command; they have no Store entries either.
    if (-not (Get-Command -Name Get-AppxPackage -ErrorAction SilentlyContinue)) { return }
    $user = Open-Hive 'HKCU'
    try {
        foreach ($package in Get-AppxPackage) {
            $install = [string]$package.InstallLocation
            if ([string]::IsNullOrEmpty($install)) { continue }
            $manifestPath = [System.IO.Path]::Combine($install, 'AppxManifest.xml')
            if (-not [System.IO.File]::Exists($manifestPath)) { continue }
            try {
                $manifest = New-Object System.Xml.XmlDocument
                $manifest.Load($manifestPath)
            } catch {
                continue
            }
            foreach ($task in $manifest.SelectNodes("//*[local-name()='StartupTask']")) {
                $taskId = $task.GetAttribute('TaskId')
                if ([string]::IsNullOrEmpty($taskId)) { continue }
                $extension = $task.ParentNode
                $executable = $extension.GetAttribute('Executable')
                if ([string]::IsNullOrEmpty($executable)) {
                    $application = $extension.ParentNode.ParentNode
                    if ($application -and $application.LocalName -eq 'Application') {
                        $executable = $application.GetAttribute('Executable')
                    }
                }
                $command = ''
                if ($executable) { $command = [System.IO.Path]::Combine($install, $executable) }
                $name = $task.GetAttribute('DisplayName')
                if ([string]::IsNullOrEmpty($name) -or $name.StartsWith('ms-resource:')) { $name = $package.Name }

                $family = [string]$package.PackageFamilyName
                $keyPath = "$appModelRoot\$family\$taskId"
                $state = $null
                $stateKey = $user.OpenSubKey($keyPath)
                if ($stateKey) {
                    try { $state = $stateKey.GetValue('State', $null) } finally { $stateKey.Close() }
                }
                # 2 enabled, 4 enabled by policy; 0, 1 and 3 are the disabled states.
                if ($null -ne $state) {
                    $enabled = ($state -eq 2 -or $state -eq 4)
                } else {
                    $enabled = ($task.GetAttribute('Enabled') -eq 'true')
                }
                Add-Entry 'Store' $name $command "HKCU\$keyPath" $enabled (Get-PackagePublisher $package $manifest) `
                    "Store|$family|$taskId"
            }
        }
    } finally {
        $user.Close()
    }
}

try {
    Read-RunKeys
    Read-StartupFolders
    Read-StoreStartupTasks
    foreach ($line in ($rows | ConvertTo-Csv -NoTypeInformation)) {
        [Console]::Out.WriteLine($line)
    }
    # The program reads a listing without this last line as cut short.
    [Console]::Out.WriteLine('#LISTING-END')
    exit 0
} catch {
    [Console]::Error.WriteLine('Startup programs could not be read: ' + $_.Exception.Message)
    exit 1
}
