// The .NET side of the inventory benchmark: Reader.Inventory() against the flood peer for the
// given seconds; prints "dotnet REPORTS SECONDS BYTES_ALLOCATED UII_BYTES". With --pinvoke, the
// bare P/Invoke loop instead (Pelta_ISO_GetTagUii into one record, nothing else): the ceiling of
// one call per report on this runtime.
//
//   mono InventoryBench.exe PORT SECONDS [--pinvoke]
using System;
using System.Diagnostics;
using System.Reflection;
using Pelta;
using Pelta.Interop;

static class InventoryBench
{
    static int Main(string[] args)
    {
        int port = int.Parse(args[0]);
        double seconds = double.Parse(args[1], System.Globalization.CultureInfo.InvariantCulture);
        // GC.GetAllocatedBytesForCurrentThread is not in the 4.6.2 reference assemblies; Mono and .NET have it.
        var allocatedBytes = typeof(GC).GetMethod("GetAllocatedBytesForCurrentThread", BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static);
        Func<long> bytes = () => allocatedBytes == null ? 0 : (long)allocatedBytes.Invoke(null, null);
        long reports = 0, uiiBytes = 0;
        var clock = new Stopwatch();
        long allocated;
        if (args.Length > 2 && args[2] == "--pinvoke") return Bare(port, seconds);
        using (var reader = Reader.OpenTcp("127.0.0.1", port))
        {
            allocated = bytes();
            clock.Start();
            foreach (var tag in reader.Inventory())
            {
                reports++;
                uiiBytes += tag.Uii.Length;
                if ((reports & 1023) == 0 && clock.Elapsed.TotalSeconds >= seconds) break;
            }
            clock.Stop();
            allocated = bytes() - allocated;
        }
        Console.WriteLine("dotnet {0} {1:F3} {2} {3}", reports, clock.Elapsed.TotalSeconds, allocated, uiiBytes);
        return 0;
    }

    static unsafe int Bare(int port, double seconds)
    {
        int h;
        if (NativeMethods.Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", (ushort)port, 2000) != 0) return 1;
        NativeMethods.Pelta_ISO_InventoryContinue(h, 0, 0);
        TagUiiRecord rec;
        long reports = 0;
        var clock = Stopwatch.StartNew();
        while (true)
        {
            if (NativeMethods.Pelta_ISO_GetTagUii(h, &rec, 200) == 0) reports++;
            if ((reports & 1023) == 0 && clock.Elapsed.TotalSeconds >= seconds) break;
        }
        clock.Stop();
        NativeMethods.Pelta_ISO_InventoryStop(h, 2000);
        NativeMethods.Pelta_GRL_CloseDevice(h);
        Console.WriteLine("pinvoke {0} {1:F3} 0 0", reports, clock.Elapsed.TotalSeconds);
        return 0;
    }
}
