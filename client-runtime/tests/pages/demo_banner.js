// A page that demonstrates the banner: the demo may be started twice.
control.ProductName = "Viewer Pro";
control.SetCorporateColor(0, 80, 160);
control.DoDemoBanner();
control.DoDemoBanner();
host.echo("SCRIPT PASSED");
