// The script of a deployment page: the page embeds the DeploymentSetup
// control (named `control` here) and sets it up for its product. The page
// host runs it as a browser would: page_host --url <page address> setup_page.js
control.ProductName = "Ferroview Viewer";
control.ProductKey = "Ferroview Viewer Web Deployment";
control.PackageBaseURL = "https://deploy.example.com/viewer/";
control.DeploymentAssemblyURL = "https://deploy.example.com/viewer/viewer.dga";
control.InstallationType = 1;  // per user
control.MainMessage = "Please wait while $PRODUCT$ is set up for you.";
control.SetCorporateColor(0, 80, 160);
host.echo("  product: " + control.ProductName + " (" + control.ProductKey + ")");
host.echo("  packages from " + control.PackageBaseURL);
host.echo("  banner message: " + control.MainMessage);
control.SetupIsComplete = true;
host.echo("  setup complete: " + control.SetupIsComplete);
control.CloseBrowser();
