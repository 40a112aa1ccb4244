// Compiled into the .NET Standard 2.0 build only (retarget_netstandard.py makes its references).
[assembly: System.Runtime.Versioning.TargetFramework(".NETStandard,Version=v2.0", FrameworkDisplayName = "")]
